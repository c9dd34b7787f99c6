// Precompiled for the test programs that link no widgets.
#pragma once
#include "std.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
