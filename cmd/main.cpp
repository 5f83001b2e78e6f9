// piblev: builds a chain of level scripts into one TI-86 pack file.
#include "driver/driver.h"
#include "watch.h"

int main(int argc, char** argv) {
  if (WatchRequested(argc, argv)) return RunWatch(argc, argv);
  return RunBuilder(argc, argv);
}
