// Precompiled for the window's test programs.
#pragma once
#include "qt_widgets.h"

#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
