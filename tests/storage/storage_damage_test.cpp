int x_damage;
