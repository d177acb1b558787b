#pragma once

// Numerical routines for Jacobi elliptic functions, shared by the halfband designs of the
// oversampling converters and by the elliptic analog filter prototypes. Pure functions, safe on
// any thread; they neither allocate nor lock.

// Jacobi amplitude am(u | m) for the parameter m = k^2 (0 <= m < 1), by the arithmetic-geometric
// mean and descending Landen steps (at most 16 steps, stopping when c/a falls below 1e-8).
// sn(u | m) = sin(am), cn(u | m) = cos(am).
double jacobiAmplitude(double u, double m);

// Incomplete elliptic integral of the first kind F(phi, k), with x = tan(phi) and the
// complementary modulus kc = sqrt(1 - k^2), by Bulirsch's method (at most 16 steps). The result
// is odd in x; a huge x gives the complete integral K(k).
double ellipticIntegralF(double x, double kc);
