/*
 * Rescales a decoded pixel array by averaging in linear light: each byte of the sampled source
 * pixels goes through gammaToLinear, the weighted sums are shifted down to 0..16320, and
 * linearToGamma turns them back into bytes. reduceByHalf, enlargeByHalf and sampleNearest cover
 * fixed cases. For the phased ratios, a ResampleAnalysis picks n/d, measures how strongly
 * neighbouring source columns and rows differ, and turns that into one weight code per output
 * column and row. resamplePhased then blends two-by-two source neighbourhoods with those codes,
 * indexing them by output position, so the analysis must be built for the same target size.
 */
#include "gui/draw/Rescale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace gui {

namespace {

// Rounds half away from zero, after the value has been taken to single precision.
int nearest(double value) {
    const float f = static_cast<float>(value);
    return static_cast<int>(f < 0.0f ? f - 0.5f : f + 0.5f);
}

std::array<int, 256> makeGammaToLinear() {
    std::array<int, 256> table{};
    // Bytes 1..7 take a straight segment, 4 * i + 1, instead of the power curve: byte 3 maps to
    // 13.
    for (int i = 1; i < 8; ++i) table[static_cast<std::size_t>(i)] = 4 * i + 1;
    for (int i = 8; i < 256; ++i) table[static_cast<std::size_t>(i)] = nearest(65280.0 * std::pow(i / 255.0, 2.2));
    // Keeps the table rising where the dark straight segment meets the curve.
    table[8] += 1;
    return table;
}

std::array<int, 16321> makeLinearToGamma() {
    std::array<int, 16321> table{};
    const double step = 1.0 / 16320.0;
    const double exponent = 1.0 / 2.2;
    // Index i stands for i / 16320 of full light, a quarter of the gammaToLinear scale, and the
    // dark indices map to themselves: four pixels of byte 3 sum to 52, shifted by 4 that is index
    // 3, which gives byte 3 again.
    for (int i = 0; i < 8; ++i) table[static_cast<std::size_t>(i)] = i;
    for (int i = 8; i <= 16320; ++i) table[static_cast<std::size_t>(i)] = nearest(255.0 * std::pow(i * step, exponent));
    return table;
}

// The four bytes of a pixel in linear light: blue, green, red, alpha (from 255 - top byte).
struct Linear {
    int c[4];
};

// Premultiplied colour bytes are looked up as they are; alpha goes through the same table after
// the top byte is turned back into 255 - T.
Linear toLinear(std::uint32_t pixel) {
    const auto& g = gammaToLinear();
    return {{g[pixel & 0xFF], g[(pixel >> 8) & 0xFF], g[(pixel >> 16) & 0xFF], g[255 - (pixel >> 24)]}};
}

// Sums of weighted linear values shifted into the table's range, back to a pixel.
std::uint32_t fromLinear(const int sums[4], int shift) {
    const auto& l = linearToGamma();
    // Callers keep sums[i] >> shift within the table by making the weights sum to 1 << (shift -
    // 2): then the largest sum, 65280 times the weights, shifts down to 16320.
    const auto at = [&](int i) { return static_cast<std::uint32_t>(l[static_cast<std::size_t>(sums[i] >> shift)]); };
    return ((255u - at(3)) << 24) | (at(2) << 16) | (at(1) << 8) | at(0);
}

void accumulate(int sums[4], const Linear& v, int weight) {
    for (int i = 0; i < 4; ++i) sums[i] += v.c[i] * weight;
}

int largestByteDifference(std::uint32_t p, std::uint32_t q) {
    int largest = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((p >> shift) & 0xFF), b = static_cast<int>((q >> shift) & 0xFF);
        largest = std::max(largest, std::abs(a - b));
    }
    return largest;
}

// Entries past the list count as no difference.
int differenceAt(const std::vector<int>& differences, long index) {
    return index >= 0 && index < static_cast<long>(differences.size()) ? differences[static_cast<std::size_t>(index)]
                                                                       : 0;
}

struct PhasedRatio {
    int n;
    int d;
};
constexpr PhasedRatio phasedRatios[] = {{5, 8}, {3, 4}, {7, 8}, {9, 8}, {5, 4}};

} // namespace

const std::array<int, 256>& gammaToLinear() {
    static const std::array<int, 256> table = makeGammaToLinear();
    return table;
}

const std::array<int, 16321>& linearToGamma() {
    static const std::array<int, 16321> table = makeLinearToGamma();
    return table;
}

// Target (x, y) averages the 2 x 2 block at (2x, 2y); four weights of 1 and shift 4 make the mean.
// Source columns or rows past twice the target size are ignored.
void reduceByHalf(const PixelArray& source, const PixelArray& target) {
    for (int y = 0; y < target.height; ++y) {
        const std::uint32_t* upper = source.row(2 * y);
        const std::uint32_t* lower = source.row(2 * y + 1);
        std::uint32_t* out = target.row(y);
        for (int x = 0; x < target.width; ++x) {
            int sums[4] = {0, 0, 0, 0};
            accumulate(sums, toLinear(upper[2 * x]), 1);
            accumulate(sums, toLinear(upper[2 * x + 1]), 1);
            accumulate(sums, toLinear(lower[2 * x]), 1);
            accumulate(sums, toLinear(lower[2 * x + 1]), 1);
            out[x] = fromLinear(sums, 4);
        }
    }
}

void enlargeByHalf(const PixelArray& source, const PixelArray& target) {
    static constexpr int firstWeight[3] = {2, 1, 0};
    for (int y = 0; y < target.height; ++y) {
        // Rows cycle with y % 3 through weights (2, 0), (1, 1), (0, 2). For 2 source rows and 3
        // target rows, y = 0 takes row 0, y = 1 averages rows 0 and 1, and y = 2 has first = 1 and
        // uses it alone.
        const int first = static_cast<int>(static_cast<long>(y) * source.height / target.height);
        const int second = (y % 3 == 2 || first + 1 >= source.height) ? first : first + 1;
        const int rowFirst = firstWeight[y % 3], rowSecond = 2 - rowFirst;
        const std::uint32_t* upper = source.row(first);
        const std::uint32_t* lower = source.row(second);
        std::uint32_t* out = target.row(y);
        int column = 0;
        Linear a[2] = {}, b[2] = {}; // [0] from the first row, [1] from the second
        for (int x = 0; x < target.width; ++x) {
            if (x % 3 == 0) {
                // Two source columns per three outputs; a lone last column serves for both.
                const int left = std::min(column, source.width - 1);
                const int right = left + 1 < source.width ? left + 1 : left;
                a[0] = toLinear(upper[left]);
                b[0] = toLinear(upper[right]);
                a[1] = toLinear(lower[left]);
                b[1] = toLinear(lower[right]);
                column += 2;
            }
            const int colFirst = firstWeight[x % 3], colSecond = 2 - colFirst;
            int sums[4] = {0, 0, 0, 0};
            accumulate(sums, a[0], rowFirst * colFirst);
            accumulate(sums, b[0], rowFirst * colSecond);
            accumulate(sums, a[1], rowSecond * colFirst);
            accumulate(sums, b[1], rowSecond * colSecond);
            out[x] = fromLinear(sums, 4);
        }
    }
}

void sampleNearest(const PixelArray& source, const PixelArray& target) {
    for (int y = 0; y < target.height; ++y) {
        const std::uint32_t* in = source.row(static_cast<int>(static_cast<long>(y) * source.height / target.height));
        std::uint32_t* out = target.row(y);
        for (int x = 0; x < target.width; ++x)
            out[x] = in[static_cast<long>(x) * source.width / target.width];
    }
}

bool isPhasedRatio(float ratio) {
    for (const PhasedRatio& r : phasedRatios)
        if (std::fabs(ratio - static_cast<float>(r.n) / static_cast<float>(r.d)) <= 1.1920929e-7f) return true;
    return false;
}

std::vector<int> ResampleAnalysis::columnDifferences(const PixelArray& source) {
    const int count = std::max(0, source.width - 1);
    // The list is rounded up to a multiple of four entries with zero padding: width 6 gives 5
    // differences in 8 entries, and width 0 or 1 gives an empty list.
    std::vector<int> differences(static_cast<std::size_t>((count + 3) / 4 * 4), 0);
    for (int y = 0; y < source.height; ++y) {
        const std::uint32_t* row = source.row(y);
        for (int j = 0; j < count; ++j) differences[static_cast<std::size_t>(j)] += largestByteDifference(row[j], row[j + 1]);
    }
    return differences;
}

std::vector<int> ResampleAnalysis::rowDifferences(const PixelArray& source) {
    const int count = std::max(0, source.height - 1);
    std::vector<int> differences(static_cast<std::size_t>((count + 3) / 4 * 4), 0);
    for (int i = 0; i < count; ++i) {
        const std::uint32_t* upper = source.row(i);
        const std::uint32_t* lower = source.row(i + 1);
        int sum = 0;
        for (int x = 0; x < source.width; ++x) sum += largestByteDifference(upper[x], lower[x]);
        differences[static_cast<std::size_t>(i)] = sum;
    }
    return differences;
}

// Only entries strictly above floor count; the integer mean is capped at 10000, so noEdge is
// returned only when no entry passes.
int ResampleAnalysis::threshold(const std::vector<int>& differences, int floor) {
    long long sum = 0;
    long long count = 0;
    for (int d : differences)
        if (d > floor) {
            sum += d;
            ++count;
        }
    if (count == 0) return noEdge;
    return static_cast<int>(std::min<long long>(sum / count, 10000));
}

// Yields count codes, n per cycle, each cycle covering d source positions from k. One code per
// cycle, middle, is d / 2 unless the difference at the cycle's boundary exceeds threshold; a count
// of 0 or less gives no codes.
std::vector<int> ResampleAnalysis::phaseCodes(int n, int d, const std::vector<int>& differences, int threshold,
                                              int count) {
    std::vector<int> codes;
    codes.reserve(static_cast<std::size_t>(std::max(count, 0)));
    const bool quarterWindow = d == 4; // 3/4 and 5/4 test around the cycle's second boundary
    for (long k = 0; static_cast<int>(codes.size()) < count; k += d) {
        const auto D = [&](long index) { return differenceAt(differences, index); };
        long boundary;
        int o, h, l, q;
        if (quarterWindow) {
            boundary = k + 1;
            // In the first cycle o = noEdge outranks any smaller neighbour, so a strong boundary
            // there gives middle = d / 4.
            o = k == 0 ? noEdge : D(k - 1);
            h = D(k);
            l = D(k + 2);
            q = D(k + 3);
        } else {
            boundary = k + 3;
            o = D(k + 1);
            h = D(k + 2);
            l = D(k + 4);
            q = D(k + 5);
        }
        int middle = 2 * d / 4;
        if (D(boundary) > threshold) {
            // The strongest neighbouring edge decides which side the straddling pixel leans to.
            int best = o;
            bool towardsCurrent = true;
            if (h > best) best = h, towardsCurrent = false;
            if (l > best) best = l, towardsCurrent = true;
            if (q > best) best = q, towardsCurrent = false;
            middle = towardsCurrent ? d / 4 : 3 * d / 4;
        }
        std::vector<int> cycle;
        if (n == 5 && d == 8)
            cycle = {5, D(k + 1) > threshold ? 1 : 2, middle, D(k + 5) > threshold ? 7 : 6, 3};
        else if (n == 3 && d == 4)
            cycle = {3, middle, 1};
        else if (n == 7 && d == 8)
            cycle = {7, 6, 5, middle, 3, 2, 1};
        else if (n == 9 && d == 8)
            cycle = {8, 1, 2, 3, middle, 5, 6, 7, 8};
        else
            cycle = {4, 1, middle, 3, 4};
        for (int code : cycle) {
            if (static_cast<int>(codes.size()) >= count) break;
            codes.push_back(code);
        }
    }
    return codes;
}

ResampleAnalysis::ResampleAnalysis(const PixelArray& source, int targetWidth, int targetHeight) {
    // The first ratio whose last output still starts inside the source; 5/4 always does
    // for the sizes rescaling makes.
    for (const PhasedRatio& r : phasedRatios) {
        n_ = r.n;
        d_ = r.d;
        // Takes the first ratio whose last output, at source position (target - 1) * d / n, lies
        // inside the source both ways; if all fail, 5/4 stays from the last pass. For an 8 by 8
        // source and a 9 by 9 target, 5/8 (64 < 40), 3/4 (32 < 24) and 7/8 (64 < 56) fail, and 9/8
        // (64 < 72) passes.
        if (static_cast<long>(targetWidth - 1) * r.d < static_cast<long>(source.width) * r.n &&
            static_cast<long>(targetHeight - 1) * r.d < static_cast<long>(source.height) * r.n)
            break;
    }
    columnDiffs_ = columnDifferences(source);
    rowDiffs_ = rowDifferences(source);
    // A column difference sums over all rows, so the floor of 16 per pixel pair is scaled by the
    // height; rows use the width.
    columnThreshold_ = threshold(columnDiffs_, 16 * source.height);
    rowThreshold_ = threshold(rowDiffs_, 16 * source.width);
    columnCodes_ = phaseCodes(n_, d_, columnDiffs_, columnThreshold_, targetWidth);
    rowCodes_ = phaseCodes(n_, d_, rowDiffs_, rowThreshold_, targetHeight);
}

void resamplePhased(const ResampleAnalysis& analysis, const PixelArray& source, const PixelArray& target) {
    const int n = analysis.numerator(), d = analysis.denominator();
    // The weights of each output sum to d * d, 64 or 16, which shift 8 or 6 brings down to index
    // 16320 at most.
    const int shift = d == 4 ? 6 : 8;
    const int offset = (n == 5 && d == 8) ? 1 : 0;
    const int lastColumn = source.width - 1, lastRow = source.height - 1;
    for (int y = 0; y < target.height; ++y) {
        // The ratio chosen for a small image can step past its last row or column; such
        // steps repeat the edge instead of reading outside the source.
        const int g = std::min(static_cast<int>((offset + static_cast<long>(y) * d) / n), lastRow);
        // g is (offset + y * d) / n: with offset 1 for 5/8, y = 3 reads row (1 + 24) / 5 = 5
        // rather than 4.
        const std::uint32_t* upper = source.row(g);
        const std::uint32_t* lower = source.row(std::min(g + 1, lastRow));
        const int t = analysis.rowCodes()[static_cast<std::size_t>(y)];
        std::uint32_t* out = target.row(y);
        int column = 0;
        for (int x = 0; x < target.width; ++x) {
            const int a = std::min(column, lastColumn);
            const int b = std::min(a + 1, lastColumn);
            const int o = analysis.columnCodes()[static_cast<std::size_t>(x)];
            int sums[4] = {0, 0, 0, 0};
            // t weighs the upper row and o weighs column a, both in 1/d: for d = 8, o = 5, t = 8,
            // the upper pixels weigh 40 and 24 and the lower ones 0.
            accumulate(sums, toLinear(upper[a]), o * t);
            accumulate(sums, toLinear(upper[b]), (d - o) * t);
            accumulate(sums, toLinear(lower[a]), o * (d - t));
            accumulate(sums, toLinear(lower[b]), (d - o) * (d - t));
            out[x] = fromLinear(sums, shift);

            // Moves d columns per n outputs: for 9/8 and 5/4 the first output of a cycle does not
            // advance, so 9 outputs step 8; for 7/8 and 3/4 the last step is 2 (1, 1, 2 for 3/4);
            // 5/8 steps 1, 2, 2, 1, 2.
            const int l = x % n;
            if (n > d)
                column += l == 0 ? 0 : 1;
            else if (n == d - 1)
                column += l == n - 1 ? 2 : 1;
            else
                column += (l == 1 || l == 2 || l == 4) ? 2 : 1;
        }
    }
}

} // namespace gui
