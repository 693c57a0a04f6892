int x_interface;
