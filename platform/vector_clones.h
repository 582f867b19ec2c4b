#pragma once

// Hot loops of the program are built twice: for every processor, and with
// QUILLO_VECTOR_WIDE for processors with 32-byte vector units (x86-64 level 3), when
// QUILLO_HAS_VECTOR_CLONES. The code that has them chooses the build the processor runs
// (QUILLO_RUNS_VECTOR_WIDE) and lets its tests run each one. Both builds compute the same
// bits: the project is compiled with -ffp-contract=off, so that the wide build's fused
// multiply-adds, which round once where a multiply and an add round twice, are never used
// for floating-point expressions.

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QUILLO_HAS_VECTOR_CLONES 1
#define QUILLO_VECTOR_WIDE __attribute__((target("arch=x86-64-v3")))
// Whether this processor runs the wide clone.
#define QUILLO_RUNS_VECTOR_WIDE() (__builtin_cpu_supports("x86-64-v3"))
#else
#define QUILLO_HAS_VECTOR_CLONES 0
#define QUILLO_VECTOR_WIDE
#define QUILLO_RUNS_VECTOR_WIDE() false
#endif
