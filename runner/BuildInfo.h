#pragma once

/// What a program was built from, for a result to name its maker: the git commit
/// (40 hex digits, "with uncommitted changes" after it when the tree differed, or
/// "none (...)" outside a checkout), the compiler and the CMake build type.
extern const char* const kBuildCommit;
extern const char* const kBuildCompiler;
extern const char* const kBuildType;
