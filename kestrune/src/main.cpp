#include "Driver.h"

int main(int argc, char** argv) { return KestruneMain(argc, argv); }
