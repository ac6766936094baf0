#include <gtest/gtest.h>
#include "editor/editor_bridge.h"
