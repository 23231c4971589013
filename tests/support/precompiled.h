// The headers most test files include and that cost most of their compile
// time: gtest and the standard library. Compiled once and reused by every
// test program (korvane_add_test). Nothing of the project's own goes here: its
// headers change with the build's settings, and the test files name their own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>
