// The piblev command: everything is the driver's.
#include "driver.h"

int main(int argc, char** argv) { return RunBuilder(argc, argv); }
