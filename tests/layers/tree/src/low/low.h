/*
 * Declares Low, which allowed.cpp defines to return 1.
 */
#pragma once
int Low();
