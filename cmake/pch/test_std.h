// Precompiled for the headless test programs.
#include <gtest/gtest.h>
