#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
# shellcheck disable=SC2086
install_packages $BRIGHTOWL_BUILD_PACKAGES $BRIGHTOWL_TEST_PACKAGES

jobs=$(nproc)
# The tracked sources as the repository's .clang-format lays them out.
git ls-files -z '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run --Werror
cmake -S . -B build/ci -DCMAKE_BUILD_TYPE=Debug -DBRIGHTOWL_WERROR=ON
cmake --build build/ci -j "$jobs"
# Some warnings appear only when the optimiser inlines (GCC's -Wrestrict, -Wmaybe-uninitialized):
# an optimised build with warnings as errors catches them. Building is the check; the tests run
# in the debug build above.
cmake -S . -B build/ci-release -DCMAKE_BUILD_TYPE=Release -DBRIGHTOWL_WERROR=ON
cmake --build build/ci-release -j "$jobs"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build/ci --output-on-failure -j "$jobs" --timeout 300
bash scripts/test-package.sh
bash scripts/test-sanitizers.sh
bash scripts/test-fuzz.sh
bash scripts/test-vivid.sh build/ci
