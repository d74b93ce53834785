#pragma once

// The sample archive and the pictures in it: a sunset as an 8-bit and a 16-bit PMS image and
// a 256-colour VSP image, a 16-colour VSP test card, and one entry that is no image.

#include <cstdint>
#include <vector>

namespace quorvex::testkit {

struct SamplePictures {
  static constexpr int pmsWidth = 160, pmsHeight = 120;
  static constexpr int vsp256Width = 160, vsp256Height = 100;
  static constexpr int vsp16Columns = 20, vsp16Rows = 100;
  std::vector<std::uint8_t> palette;     // 768 bytes R, G, B of the 8-bit pictures
  std::vector<std::uint8_t> pms8;        // CG01.PMS: palette indices, top row first
  std::vector<std::uint16_t> pms16;      // CG02.PMS: RGB565 pixels
  std::vector<std::uint8_t> vsp256;      // CG03.VSP: palette indices
  std::vector<std::uint8_t> vsp16Planes; // CG04.VSP: four planes as the decoder lays them out
  std::vector<std::uint8_t> vsp16Levels; // CG04.VSP: 16 entries of levels B, R, G
};

SamplePictures samplePictures();

// CG01.PMS, CG02.PMS, CG03.VSP, CG04.VSP and README.TXT.
std::vector<std::uint8_t> sampleArchive();

} // namespace quorvex::testkit
