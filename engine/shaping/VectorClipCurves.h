#pragma once

// The clip curves on packs of vector registers, written once for every instruction set.
// Included only by the kernel files (VectorClipKernels.cpp for SSE2, VectorClipKernelsAvx2.cpp
// for AVX2 + FMA), each of which first defines, inside an anonymous namespace:
//   Register, the float register type, and Lanes, the floats it holds;
//   Wide, how many registers a pack of the long loops holds, ShortWide, how many the packs of
//   the B schemes hold, and FourFifthsWide, how many those of the exponent-0.8 scheme hold
//   (shorter chains, more constants: see the files);
//   OneAtanDivision, whether atan forms its quotient with one division instead of two (see
//   the files: it pays where divisions are the slow part);
//   anyLane, whether any lane of a mask pack is set (a pack that needs no quotient skips the
//   divisions);
//   Pack<K> and IntPack<K> (K registers) with the lane-wise operations used below: add, sub,
//   mul, div, madd (a · b + c, fused where the instruction set has it), lanesMin, lanesMax,
//   the bit operations, select (lanes of a mask take a, the others b; the mask's lanes are all
//   ones or all zeros), less, greater, the integer operations, splat, intSplat, zero, the
//   casts and conversions, the shifts, squareRoot, floorLanes (floor for |x| < 2^31), load and
//   store.
// Everything here must stay in that anonymous namespace: a file compiled for AVX2 may not emit
// a function that the rest of the program could also emit (the linker might keep the AVX2
// copy and run it on a CPU without AVX2), so no library templates are used either.
//
// The curves run on packs of K registers. Every operation is applied register by register,
// so each lane computes exactly what a single register would; with K = Wide the compiler
// interleaves several independent dependency chains. The transcendental parts are long serial
// chains (log, exp, atan one after another), and a single register leaves the processor
// waiting on each step's latency.

template <int K>
TORVEX_INLINE Pack<K> signMask() {
    return asFloat(intSplat<K>(static_cast<std::int32_t>(0x80000000u)));
}
template <int K>
TORVEX_INLINE Pack<K> absolute(Pack<K> x) { return bitAndNot(signMask<K>(), x); }
template <int K>
TORVEX_INLINE Pack<K> signOf(Pack<K> x) { return bitAnd(signMask<K>(), x); }
template <int K>
TORVEX_INLINE Pack<K> clamp(Pack<K> x, float lo, float hi) { return lanesMin(lanesMax(x, splat<K>(lo)), splat<K>(hi)); }
// 2^k for integer lanes in -254..254, as two factors that are both normal floats.
template <int K>
TORVEX_INLINE Pack<K> powerOfTwo(IntPack<K> k) {
    const IntPack<K> half = shiftRightArithmetic<1>(k);
    const IntPack<K> rest = intSub(k, half);
    const IntPack<K> bias = intSplat<K>(127);
    const Pack<K> a = asFloat(shiftLeft<23>(intAdd(half, bias)));
    const Pack<K> b = asFloat(shiftLeft<23>(intAdd(rest, bias)));
    return mul(a, b);
}

template <int K>
TORVEX_INLINE Pack<K> expLanes(Pack<K> v) {
    v = clamp(v, -88.37626f, 88.37626f);
    const Pack<K> k = floorLanes(madd(v, splat<K>(1.442695f), splat<K>(0.5f)));
    Pack<K> r = sub(v, mul(k, splat<K>(0.6933594f)));
    r = madd(k, splat<K>(2.1219444e-4f), r);
    Pack<K> p = splat<K>(1.9875691e-4f);
    p = madd(p, r, splat<K>(1.3981999e-3f));
    p = madd(p, r, splat<K>(8.333452e-3f));
    p = madd(p, r, splat<K>(4.1665796e-2f));
    p = madd(p, r, splat<K>(0.16666666f));
    p = madd(p, r, splat<K>(0.5f));
    p = add(add(mul(mul(p, r), r), r), splat<K>(1.0f));
    return mul(p, powerOfTwo(truncateToInt(k)));
}

// Natural log of positive, normal lanes.
template <int K>
TORVEX_INLINE Pack<K> logLanes(Pack<K> x) {
    const IntPack<K> bits = asInt(x);
    IntPack<K> k = intSub(shiftRightLogical<23>(bits), intSplat<K>(126));
    const Pack<K> m = bitOr(bitAnd(x, asFloat(intSplat<K>(0x007fffff))), splat<K>(0.5f));
    const Pack<K> small = less(m, splat<K>(0.70710677f));
    k = intAdd(k, asInt(small)); // -1 where the mantissa was small
    const Pack<K> z = sub(add(m, bitAnd(small, m)), splat<K>(1.0f));
    const Pack<K> q = mul(z, z);
    Pack<K> p = splat<K>(7.0376836e-2f);
    p = madd(p, z, splat<K>(-0.1151461f));
    p = madd(p, z, splat<K>(0.11676998f));
    p = madd(p, z, splat<K>(-0.12420141f));
    p = madd(p, z, splat<K>(0.14249323f));
    p = madd(p, z, splat<K>(-0.16668057f));
    p = madd(p, z, splat<K>(0.20000714f));
    p = madd(p, z, splat<K>(-0.24999994f));
    p = madd(p, z, splat<K>(0.3333333f));
    p = mul(p, z);
    const Pack<K> kf = toFloat(k);
    Pack<K> y = mul(p, q);
    y = sub(y, mul(kf, splat<K>(2.1219444e-4f)));
    y = sub(y, mul(q, splat<K>(0.5f)));
    y = add(y, z);
    return madd(kf, splat<K>(0.6933594f), y);
}

// a^p for a >= 0; 0 stays 0 (and so does anything not above 0).
template <int K>
TORVEX_INLINE Pack<K> powLanes(Pack<K> a, Pack<K> p) {
    const Pack<K> positive = greater(a, zero<K>());
    const Pack<K> safe = lanesMax(a, splat<K>(1.17549435e-38f));
    return bitAnd(positive, expLanes(mul(p, logLanes(safe))));
}

// a^0.8 for a >= 0 without log and exp: a times y = a^-0.2, from a guess read off the float's
// bit pattern and one correction. The guess is within 3.2 %, so d = a · y^5 - 1 lies in
// -0.148 .. 0.167, and the correction multiplies y by (1 + d)^-0.2 as 1 + d · Q(d), Q fitted
// over that range (degree 5): 1.4e-7 relative in all, where exp(0.8 · log a) in floats loses up
// to 8e-6 at the ends of the range, and where three Newton steps from the same guess would take
// nearly twice the operations. a · y^5 is formed as (a · y) · y^4 so that nothing leaves the
// normal range for any normal a, and the result as a · y + (a · y · d) · Q(d) so that the last
// product is the one that carries the correction. Infinity counts as the largest float. 0 and
// anything not above 0 (NaN too: the maximum takes its second operand then) are clamped to 0,
// which the same steps carry through to exactly 0 (x · y is 0, the guess stays finite), with
// no mask of their own. Below the smallest normal float the guess is off by more than the
// correction's range: the result is then only roughly the power, but finite, positive and,
// like the power, below 2^-99, where the curves' outputs are below anything audible.
template <int K>
TORVEX_INLINE Pack<K> powerFourFifths(Pack<K> a) {
    const Pack<K> x = lanesMin(lanesMax(a, zero<K>()), splat<K>(3.40282347e38f));
    // The bit pattern is about 2^23 · (log2 x + 127 - 0.043); the guess's is -0.2 times that,
    // plus 1.2 times the pattern of 1.
    const Pack<K> y = asFloat(truncateToInt(madd(toFloat(asInt(x)), splat<K>(-0.2f), splat<K>(1277930000.0f))));
    const Pack<K> y2 = mul(y, y);
    const Pack<K> xy = mul(x, y);
    const Pack<K> d = madd(xy, mul(y2, y2), splat<K>(-1.0f));
    Pack<K> q = splat<K>(0.0501574017f);
    q = madd(q, d, splat<K>(-0.0607634559f));
    q = madd(q, d, splat<K>(0.0704492629f));
    q = madd(q, d, splat<K>(-0.0879854411f));
    q = madd(q, d, splat<K>(0.119999729f));
    q = madd(q, d, splat<K>(-0.200000018f));
    return madd(mul(xy, d), q, xy);
}

// atan of a >= 0 (a NaN stays NaN).
template <int K>
TORVEX_INLINE Pack<K> atanOfMagnitude(Pack<K> a) {
    const Pack<K> big = greater(a, splat<K>(2.4142137f));
    // Also true where a is big: the selections below test big first.
    const Pack<K> middle = greater(a, splat<K>(0.41421357f));
    const Pack<K> one = splat<K>(1.0f);
    const Pack<K> quarterPi = splat<K>(0.7853982f);
    Pack<K> z, offset;
    if constexpr (OneAtanDivision) {
        // Numerator and denominator are picked first, -1 / a (big), (a - 1) / (a + 1) (middle)
        // or a / 1: the same correctly rounded quotients the two divisions below give. Adding
        // or subtracting a masked-out zero leaves a value's bits as they are, so the picks are
        // plain masks and sums.
        const Pack<K> numerator = sub(bitAndNot(big, a), bitAnd(middle, one));
        const Pack<K> denominator = add(bitAnd(middle, a), bitAndNot(big, one));
        // With every lane in the small range the quotient is a / 1, which is a.
        z = anyLane(middle) ? div(numerator, denominator) : a;
        // pi/4 for the middle range, twice that (exact) for the big one: a select without blends.
        offset = add(bitAnd(middle, quarterPi), bitAnd(big, quarterPi));
    } else {
        // A pack with every lane in the small range (a quiet passage, an idle band) needs
        // neither quotient: atan is the polynomial on a itself there.
        if (anyLane(middle)) {
            // Keep the unused quotients finite: every lane divides by something non-zero.
            const Pack<K> zBig = div(splat<K>(-1.0f), lanesMax(a, one));
            const Pack<K> zMiddle = div(sub(a, one), add(a, one));
            z = select(big, zBig, select(middle, zMiddle, a));
            offset = select(big, splat<K>(0.7853982f + 0.7853982f), bitAnd(middle, quarterPi));
        } else {
            z = a;
            offset = zero<K>();
        }
    }
    const Pack<K> q = mul(z, z);
    Pack<K> p = splat<K>(8.0537446e-2f);
    p = madd(p, q, splat<K>(-0.13877685f));
    p = madd(p, q, splat<K>(0.19977711f));
    p = madd(p, q, splat<K>(-0.3333295f));
    p = madd(mul(p, q), z, z);
    return add(p, offset);
}

template <int K>
TORVEX_INLINE Pack<K> atanLanes(Pack<K> v) { return bitXor(atanOfMagnitude(absolute(v)), signOf(v)); }

// sin for |v| up to a little over pi/2 (reduction by pi/4 in three parts).
template <int K>
TORVEX_INLINE Pack<K> sinLanes(Pack<K> v) {
    Pack<K> sign = signOf(v);
    const Pack<K> a = absolute(v);
    IntPack<K> j = truncateToInt(mul(a, splat<K>(1.2732395f)));
    j = intAnd(intAdd(j, intSplat<K>(1)), intSplat<K>(~1));
    const Pack<K> jf = toFloat(j);
    Pack<K> z = sub(a, mul(jf, splat<K>(0.78515625f)));
    z = sub(z, mul(jf, splat<K>(2.4187565e-4f)));
    z = sub(z, mul(jf, splat<K>(3.774895e-8f)));
    const Pack<K> q = mul(z, z);
    Pack<K> c = splat<K>(2.4433157e-5f);
    c = madd(c, q, splat<K>(-1.3887316e-3f));
    c = madd(c, q, splat<K>(4.1666646e-2f));
    c = add(sub(mul(mul(c, q), q), mul(q, splat<K>(0.5f))), splat<K>(1.0f));
    Pack<K> s = splat<K>(-1.9515296e-4f);
    s = madd(s, q, splat<K>(8.332161e-3f));
    s = madd(s, q, splat<K>(-0.16666655f));
    s = madd(mul(s, q), z, z);
    const Pack<K> useCosine = asFloat(intEqual(intAnd(j, intSplat<K>(2)), intSplat<K>(2)));
    const Pack<K> flip = asFloat(shiftLeft<29>(intAnd(j, intSplat<K>(4))));
    sign = bitXor(sign, flip);
    return bitXor(select(useCosine, c, s), sign);
}

// The curves on a signed input. ArcTan is 2/pi · atan(pi/2 · x); the schemes with scalings of
// their own fold its two factors into them, (pi/2)^1.25 and (2/pi)^1.25 where the curve sits
// between the powers 0.8 and 1.25.
constexpr float halfPi = 1.5707964f;
constexpr float twoOverPi = 0.63661975f;
constexpr float halfPiPowerFiveFourths = 1.75853026f;
constexpr float twoOverPiPowerFiveFourths = 0.568656683f;
template <int K>
TORVEX_INLINE Pack<K> arcTanCurve(Pack<K> x) {
    return mul(splat<K>(twoOverPi), atanLanes(mul(x, splat<K>(halfPi))));
}
template <int K>
TORVEX_INLINE Pack<K> divAbsCurve(Pack<K> x) { return div(x, add(absolute(x), splat<K>(1.0f))); }
template <int K>
TORVEX_INLINE Pack<K> divAbsMagnitude(Pack<K> a) { return div(a, add(a, splat<K>(1.0f))); }
template <int K>
TORVEX_INLINE Pack<K> sineCurve(Pack<K> x) { return sinLanes(mul(clamp(x, -1.0f, 1.0f), splat<K>(1.5707964f))); }
template <int K>
TORVEX_INLINE Pack<K> polynomeOrder2Curve(Pack<K> x) {
    const Pack<K> c = lanesMin(absolute(x), splat<K>(1.0f));
    return bitXor(sub(add(c, c), mul(c, c)), signOf(x));
}
template <int K>
TORVEX_INLINE Pack<K> polynomeOrder3Curve(Pack<K> x) {
    const Pack<K> c = clamp(x, -1.0f, 1.0f);
    return mul(c, sub(splat<K>(1.5f), mul(splat<K>(0.5f), mul(c, c))));
}
template <int K>
TORVEX_INLINE Pack<K> tubeCurve(Pack<K> x) {
    const Pack<K> d = add(x, splat<K>(0.032847f));
    const Pack<K> u = add(d, splat<K>(1.0f));
    const Pack<K> u2 = mul(u, u);
    const Pack<K> u4 = mul(u2, u2);
    const Pack<K> u12 = mul(mul(u4, u4), u4);
    // 0.75 · (u^12 - 1) + 0.25 · d - 0.01, and 3.9375 · x - 6.153 · x^2, as multiply-adds.
    const Pack<K> knee = madd(u12, splat<K>(0.75f), madd(d, splat<K>(0.25f), splat<K>(-0.76f)));
    const Pack<K> rise = mul(x, madd(x, splat<K>(-6.153f), splat<K>(3.9375f)));
    const Pack<K> y = select(less(x, splat<K>(0.320018f)), rise, splat<K>(0.62993276f));
    const Pack<K> lower = select(less(x, splat<K>(-0.08905f)), knee, y);
    return select(less(x, splat<K>(-1.754818f)), splat<K>(-1.175451f), lower);
}
template <int K>
TORVEX_INLINE Pack<K> triodeCurve(Pack<K> x) {
    const Pack<K> c = clamp(x, -12.5f, 7.902206f);
    const Pack<K> u = mul(mul(add(c, splat<K>(25.0f)), c), splat<K>(0.03846154f));
    const Pack<K> t = mul(u, splat<K>(0.1f));
    return mul(sub(splat<K>(1.5f), mul(splat<K>(0.5f), mul(t, t))), u);
}
template <int K>
TORVEX_INLINE Pack<K> rectifyCurve(Pack<K> x) {
    const Pack<K> c = lanesMin(absolute(x), splat<K>(1.0f));
    return sub(add(c, c), mul(c, c));
}

// Each curve as a generic callable, so the group loops can run it on packs of any width.
#define TORVEX_CURVE(name) [](auto x) TORVEX_INLINE_LAMBDA { return name(x); }
#define TORVEX_INLINE_LAMBDA __attribute__((always_inline))

// Groups of `width` registers (Wide unless a curve runs better in smaller packs), then single
// registers, then the remainder through a scratch register. A lane's result does not depend on
// the path it took. Plain loops copy the remainder: nothing here may instantiate a library
// template (see the top of the file).
template <int width = Wide, class F>
TORVEX_INLINE void forEachGroup(const float* in, float* out, std::int32_t n, F f) {
    std::int32_t i = 0;
    if constexpr (width > 1) {
        for (; i + Lanes * width <= n; i += Lanes * width) store(out + i, f(load<width>(in + i)));
    }
    for (; i + Lanes <= n; i += Lanes) store(out + i, f(load<1>(in + i)));
    if (i < n) {
        alignas(32) float scratch[Lanes] = {};
        for (std::int32_t j = i; j < n; ++j) scratch[j - i] = in[j];
        store(scratch, f(load<1>(scratch)));
        for (std::int32_t j = i; j < n; ++j) out[j] = scratch[j - i];
    }
}

template <class F>
TORVEX_INLINE void forEachGroup(const float* in, const float* level, float* out, std::int32_t n, F f) {
    std::int32_t i = 0;
    for (; i + Lanes * Wide <= n; i += Lanes * Wide) store(out + i, f(load<Wide>(in + i), load<Wide>(level + i)));
    for (; i + Lanes <= n; i += Lanes) store(out + i, f(load<1>(in + i), load<1>(level + i)));
    if (i < n) {
        alignas(32) float scratch[Lanes] = {};
        alignas(32) float levels[Lanes] = {};
        for (std::int32_t j = i; j < n; ++j) {
            scratch[j - i] = in[j];
            levels[j - i] = level[j];
        }
        store(scratch, f(load<1>(scratch), load<1>(levels)));
        for (std::int32_t j = i; j < n; ++j) out[j] = scratch[j - i];
    }
}

// Negative lanes are multiplied by b before the curve and by 1/b after it. The curve runs on
// the input times inputScale and its result is multiplied by outputScale: constant factors of
// the curve itself ride on the two multiplications the scheme makes anyway.
template <class Curve>
TORVEX_INLINE void bScheme(const float* in, float* out, std::int32_t n, float b, float inputScale, float outputScale,
                           Curve curve) {
    const float negativeIn = b * inputScale;
    const float negativeOut = outputScale / b;
    forEachGroup<ShortWide>(in, out, n, [&](auto x) TORVEX_INLINE_LAMBDA {
        constexpr int K = sizeof(x) / sizeof(Register);
        const Pack<K> negative = less(x, zero<K>());
        const Pack<K> y = curve(mul(x, select(negative, splat<K>(negativeIn), splat<K>(inputScale))));
        return mul(y, select(negative, splat<K>(negativeOut), splat<K>(outputScale)));
    });
}

// |x · negativeIn| where x < 0 and |x| · positiveIn elsewhere (positiveIn >= 0), without a
// select: on either side the product with the other side's factor is never above the one
// wanted, so the larger of x · -|negativeIn| and x · positiveIn is it (a zero's sign aside).
// Three operations where the select, product and magnitude take four or five.
template <int K>
TORVEX_INLINE Pack<K> scaledMagnitude(Pack<K> x, float negativeIn, float positiveIn) {
    return lanesMax(mul(x, splat<K>(-__builtin_fabsf(negativeIn))), mul(x, splat<K>(positiveIn)));
}

// bScheme for an odd curve given on magnitudes: the curve runs on |x| times inputScale (or
// |b| times it on the negative side), and its result takes the sign as part of the output
// factor, -outputScale / |b| on the negative side, which is what the odd curve of x · b divided
// by b gives for either sign of b. The sign handling of the signed curve is two operations of a
// short chain.
template <class Magnitude>
TORVEX_INLINE void oddBScheme(const float* in, float* out, std::int32_t n, float b, float inputScale,
                              float outputScale, Magnitude magnitude) {
    const float negativeIn = __builtin_fabsf(b) * inputScale;
    const float negativeOut = -outputScale / __builtin_fabsf(b);
    forEachGroup<ShortWide>(in, out, n, [&](auto x) TORVEX_INLINE_LAMBDA {
        constexpr int K = sizeof(x) / sizeof(Register);
        const Pack<K> negative = less(x, zero<K>());
        const Pack<K> y = magnitude(scaledMagnitude(x, negativeIn, inputScale));
        return mul(y, select(negative, splat<K>(negativeOut), splat<K>(outputScale)));
    });
}

// Negative lanes are multiplied by b; `magnitude` maps the product's magnitude (and sees its
// sign); the result takes the product's sign and is divided by b on the negative side.
template <class Magnitude>
TORVEX_INLINE void signedMagnitudeScheme(const float* in, float* out, std::int32_t n, float b, Magnitude magnitude) {
    const float inverseScale = 1.0f / b;
    forEachGroup(in, out, n, [&](auto x) TORVEX_INLINE_LAMBDA {
        constexpr int K = sizeof(x) / sizeof(Register);
        const Pack<K> one = splat<K>(1.0f);
        const Pack<K> negative = less(x, zero<K>());
        const Pack<K> scaled = mul(x, select(negative, splat<K>(b), one));
        const Pack<K> sign = signOf(scaled);
        const Pack<K> y = bitXor(magnitude(absolute(scaled), sign), sign);
        return mul(y, select(negative, splat<K>(inverseScale), one));
    });
}

// The curve's magnitude on |x · e|^p, raised to 1/p, signed, and divided by b on the negative
// side. With `signedCurve` the curve sees the signed value (asymmetric curves).
template <bool signedCurve, class Curve>
TORVEX_INLINE void pbScheme(const float* in, float* out, std::int32_t n, float p, float b, Curve curve) {
    const float inversePower = 1.0f / p;
    signedMagnitudeScheme(in, out, n, b, [&](auto m, [[maybe_unused]] auto sign) TORVEX_INLINE_LAMBDA {
        constexpr int K = sizeof(m) / sizeof(Register);
        const Pack<K> a = powLanes(m, splat<K>(p));
        Pack<K> c;
        if constexpr (signedCurve) {
            c = absolute(curve(bitOr(a, sign)));
        } else {
            c = curve(a);
        }
        return powLanes(c, splat<K>(inversePower));
    });
}

// The curve's magnitude on |x · e|^0.8, raised to 1.25, signed, and divided by b on the
// negative side: the PB form at the exponent of the amp and tube styles, with no log or exp.
// The power 0.8 comes from powerFourFifths, and the power 1.25 is c times the square root of
// c's square root (each exact to the rounding). `magnitude` is the curve on values >= 0. As in
// bScheme, the curve's own constant factors ride on the two scalings: the input is multiplied
// by inputScale^1.25 (so the curve sees inputScale times the power) and the result by
// outputScale^1.25. The sign and 1/b are one factor: -outputScale^1.25 / b on the negative side.
// (Writing DivAbs as a · (1 + a^0.8)^-1.25 would save its division too, but carries the
// rounding of a^0.8 into the result at full weight where the input is large; here the curve's
// flattening absorbs it.)
template <class Magnitude>
TORVEX_INLINE void fourFifthsScheme(const float* in, float* out, std::int32_t n, float b, float inputScale,
                                    float outputScale, Magnitude magnitude) {
    const float negativeIn = b * inputScale;
    const float negativeOut = -outputScale / b;
    forEachGroup<FourFifthsWide>(in, out, n, [&](auto x) TORVEX_INLINE_LAMBDA {
        constexpr int K = sizeof(x) / sizeof(Register);
        const Pack<K> negative = less(x, zero<K>());
        const Pack<K> m = scaledMagnitude(x, negativeIn, inputScale);
        const Pack<K> c = magnitude(powerFourFifths(m));
        return mul(mul(c, squareRoot(squareRoot(c))), select(negative, splat<K>(negativeOut), splat<K>(outputScale)));
    });
}

// tanh of the magnitude's excess over the level d, in the headroom 1 - d, plus the part below d.
template <int K>
TORVEX_INLINE Pack<K> levelLinkedCore(Pack<K> a, Pack<K> d) {
    const Pack<K> g = lanesMin(a, d);
    const Pack<K> headroom = sub(splat<K>(1.0f), d);
    const Pack<K> open = greater(headroom, zero<K>());
    const Pack<K> f = bitAnd(open, div(sub(a, g), select(open, headroom, splat<K>(1.0f))));
    const Pack<K> e = expLanes(lanesMin(add(f, f), splat<K>(44.0f)));
    const Pack<K> t = div(sub(e, splat<K>(1.0f)), add(e, splat<K>(1.0f)));
    return madd(t, headroom, g);
}

// The kernels of VectorClipKernels.h, without the "vector" prefix and "Fast" suffix.
TORVEX_INLINE void clipArcTan(const float* in, float* out, std::int32_t n) { forEachGroup(in, out, n, TORVEX_CURVE(arcTanCurve)); }

TORVEX_INLINE void clipArcTanB(const float* in, float* out, std::int32_t n, float negativeScale) {
    oddBScheme(in, out, n, negativeScale, halfPi, twoOverPi, TORVEX_CURVE(atanOfMagnitude));
}

TORVEX_INLINE void clipArcTanPB(const float* in, float* out, std::int32_t n, float exponent, float negativeScale) {
    pbScheme<false>(in, out, n, exponent, negativeScale, TORVEX_CURVE(arcTanCurve));
}

TORVEX_INLINE void clipArcTanFourFifthsB(const float* in, float* out, std::int32_t n, float negativeScale) {
    fourFifthsScheme(in, out, n, negativeScale, halfPiPowerFiveFourths, twoOverPiPowerFiveFourths,
                     TORVEX_CURVE(atanOfMagnitude));
}

TORVEX_INLINE void clipDivAbs(const float* in, float* out, std::int32_t n) { forEachGroup(in, out, n, TORVEX_CURVE(divAbsCurve)); }

TORVEX_INLINE void clipDivAbsB(const float* in, float* out, std::int32_t n, float negativeScale) {
    bScheme(in, out, n, negativeScale, 1.0f, 1.0f, TORVEX_CURVE(divAbsCurve));
}

TORVEX_INLINE void clipDivAbsPB(const float* in, float* out, std::int32_t n, float exponent, float negativeScale) {
    pbScheme<false>(in, out, n, exponent, negativeScale, TORVEX_CURVE(divAbsCurve));
}

TORVEX_INLINE void clipDivAbsFourFifthsB(const float* in, float* out, std::int32_t n, float negativeScale) {
    fourFifthsScheme(in, out, n, negativeScale, 1.0f, 1.0f, TORVEX_CURVE(divAbsMagnitude));
}

TORVEX_INLINE void clipSine(const float* in, float* out, std::int32_t n) { forEachGroup(in, out, n, TORVEX_CURVE(sineCurve)); }

TORVEX_INLINE void clipPolynomeOrder2(const float* in, float* out, std::int32_t n) {
    forEachGroup(in, out, n, TORVEX_CURVE(polynomeOrder2Curve));
}

TORVEX_INLINE void clipPolynomeOrder3(const float* in, float* out, std::int32_t n) {
    forEachGroup(in, out, n, TORVEX_CURVE(polynomeOrder3Curve));
}

TORVEX_INLINE void clipPolynomeOrder3PB(const float* in, float* out, std::int32_t n, float exponent,
                                 float negativeScale) {
    pbScheme<false>(in, out, n, exponent, negativeScale, TORVEX_CURVE(polynomeOrder3Curve));
}

// The tube curve is short and holds many constants: a pack of Wide registers spills them to the
// stack on every step, and two registers at a time run it more than twice as fast (2048
// samples: 0.45 us against 1.0 us with AVX2, 1.2 us against 1.8 us with SSE2).
TORVEX_INLINE void clipTube(const float* in, float* out, std::int32_t n) {
    forEachGroup<2>(in, out, n, TORVEX_CURVE(tubeCurve));
}

TORVEX_INLINE void clipTubePB(const float* in, float* out, std::int32_t n, float exponent, float negativeScale) {
    pbScheme<true>(in, out, n, exponent, negativeScale, TORVEX_CURVE(tubeCurve));
}

TORVEX_INLINE void clipTriode(const float* in, float* out, std::int32_t n) { forEachGroup(in, out, n, TORVEX_CURVE(triodeCurve)); }

TORVEX_INLINE void clipTriodePB(const float* in, float* out, std::int32_t n, float exponent, float negativeScale) {
    pbScheme<true>(in, out, n, exponent, negativeScale, TORVEX_CURVE(triodeCurve));
}

TORVEX_INLINE void clipRectify(const float* in, float* out, std::int32_t n) { forEachGroup(in, out, n, TORVEX_CURVE(rectifyCurve)); }

TORVEX_INLINE void clipTanHyperbolicLL(const float* in, const float* level, float* out, std::int32_t n) {
    forEachGroup(in, level, out, n, [](auto x, auto d) TORVEX_INLINE_LAMBDA {
        return bitXor(levelLinkedCore(absolute(x), d), signOf(x));
    });
}

TORVEX_INLINE void clipTanHyperbolicLLPB(const float* in, const float* level, float* out, std::int32_t n,
                                  float exponent, float negativeScale) {
    const float inverseScale = 1.0f / negativeScale;
    const float inversePower = 1.0f / exponent;
    forEachGroup(in, level, out, n, [&](auto x, auto d) TORVEX_INLINE_LAMBDA {
        constexpr int K = sizeof(x) / sizeof(Register);
        const Pack<K> one = splat<K>(1.0f);
        const Pack<K> negative = less(x, zero<K>());
        const Pack<K> scaled = mul(x, select(negative, splat<K>(negativeScale), one));
        const Pack<K> sign = signOf(scaled);
        const Pack<K> a = powLanes(absolute(scaled), splat<K>(exponent));
        const Pack<K> y = bitXor(powLanes(levelLinkedCore(a, d), splat<K>(inversePower)), sign);
        return mul(y, select(negative, splat<K>(inverseScale), one));
    });
}


#undef TORVEX_CURVE
#undef TORVEX_INLINE_LAMBDA
