// Whole runs of pibpack: commands, help and errors.
#include <gtest/gtest.h>
