#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Rescaling of decoded images to the display scale. Colour and alpha are averaged in a
// linear-light domain through two tables; premultiplied colour bytes are converted as they
// are. Every method reads only inside its source.
namespace gui {

// Byte (gamma-encoded) to linear light, 0..65280.
const std::array<int, 256>& gammaToLinear();
// Linear light in 0..16320 (a sum of linear values shifted down) back to a byte.
const std::array<int, 16321>& linearToGamma();

// A pixel array in the toolkit's format with its size; rows follow each other.
struct PixelArray {
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;

    std::uint32_t* row(int y) const { return pixels + static_cast<std::size_t>(y) * width; }
};

// Exact 2:1 reduction: the destination must be half the source in both directions.
void reduceByHalf(const PixelArray& source, const PixelArray& target);
// 2:3 enlargement with weights (2, 0), (1, 1), (0, 2) in both directions.
void enlargeByHalf(const PixelArray& source, const PixelArray& target);
// Nearest neighbour: target (x, y) takes source (x * sw / tw, y * sh / th).
void sampleNearest(const PixelArray& source, const PixelArray& target);

// True for the ratios the edge-aware resampler handles: 5/8, 3/4, 7/8, 9/8 and 5/4.
bool isPhasedRatio(float ratio);

// Working state of the edge-aware resampler for one source and target size: where the
// source has strong edges between columns (rows), the output pixel that straddles them
// leans towards one side instead of blurring across.
class ResampleAnalysis {
public:
    static constexpr int noEdge = 1 << 30;

    ResampleAnalysis(const PixelArray& source, int targetWidth, int targetHeight);

    int numerator() const { return n_; }
    int denominator() const { return d_; }
    const std::vector<int>& columnDifferences() const { return columnDiffs_; }
    const std::vector<int>& rowDifferences() const { return rowDiffs_; }
    int columnThreshold() const { return columnThreshold_; }
    int rowThreshold() const { return rowThreshold_; }
    // Weight of the current source pixel, in 1/d, for each output column (row).
    const std::vector<int>& columnCodes() const { return columnCodes_; }
    const std::vector<int>& rowCodes() const { return rowCodes_; }

    // D[j] between columns j and j + 1: over all rows, the sum of the largest byte difference.
    static std::vector<int> columnDifferences(const PixelArray& source);
    static std::vector<int> rowDifferences(const PixelArray& source);
    // Mean of the differences above `floor` (at most 10000), or noEdge when none is.
    static int threshold(const std::vector<int>& differences, int floor);
    static std::vector<int> phaseCodes(int n, int d, const std::vector<int>& differences, int threshold,
                                       int count);

private:
    int n_ = 5;
    int d_ = 8;
    std::vector<int> columnDiffs_;
    std::vector<int> rowDiffs_;
    int columnThreshold_ = noEdge;
    int rowThreshold_ = noEdge;
    std::vector<int> columnCodes_;
    std::vector<int> rowCodes_;
};

void resamplePhased(const ResampleAnalysis& analysis, const PixelArray& source, const PixelArray& target);

} // namespace gui
