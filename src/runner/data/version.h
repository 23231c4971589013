#pragma once

// The runner's own version, printed in the start-up banner.
constexpr int kRunnerVersionMajor = 0;
constexpr int kRunnerVersionMinor = 1;
constexpr int kRunnerVersionBuild = 0;
constexpr int kRunnerVersionRevision = 0;
