int x_engine;
