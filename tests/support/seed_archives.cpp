/*
 * Builds a list of named archive images in memory. Most seeds start from a fresh mixedPlan, change
 * a few fields of that plan and serialize it, so the fields can contradict each other and no
 * change reaches another seed. The cut-off seed is instead damaged after serializing.
 */
#include "support/seed_archives.h"

namespace quarnex::testing {
namespace {

Bytes repeated(std::size_t size) {
  Bytes out(size);
  // The text is ten characters long, so i % 10 never reaches its terminating zero; 9000 bytes are
  // 900 repeats.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>("bfs1 data "[i % 10]);
  return out;
}

ArchivePlan mixedPlan() {
  return planArchive({{"data", "a.txt", text("stored text\n")},
                      {"data/cars\\car_1", "body.ini", text("[body]\nmass=1350\n"), DEFLATED},
                      {"data/cars\\car_1", "big.bin", repeated(9000), DEFLATED},
                      {"menu", "empty", {}},
                      {"menu/x", "m4", text("method four"), 4}});
}

}  // namespace

std::vector<std::pair<std::string, Bytes>> seedArchives() {
  std::vector<std::pair<std::string, Bytes>> seeds;
  const auto add = [&seeds](const std::string& name, const ArchivePlan& plan) {
    seeds.emplace_back(name, plan.serialize());
  };

  add("empty-archive", planArchive({}));
  add("one-stored", planArchive({{"d", "f", text("hello")}}));
  add("mixed", mixedPlan());
  {
    ArchivePlan plan = mixedPlan();
    plan.skipTable = Bytes(24, 0x5A);
    add("with-skip-table", plan);
  }
  {
    ArchivePlan plan = mixedPlan();
    plan.nameLengths.insert(plan.nameLengths.end(), {1, 2, 3});
    add("spare-lengths", plan);
  }
  {
    ArchivePlan plan = mixedPlan();
    // Offset and stored size change together, so that record 1 covers exactly the bytes of blob 2.
    plan.records[1].dataOffset = plan.blobOffset(2);
    plan.records[1].storedSize = static_cast<std::uint32_t>(plan.blobs[2].size());
    add("shared-data", plan);
  }
  {
    ArchivePlan plan = mixedPlan();
    // Flips a single bit in the middle of the compressed data; the blob keeps its length, so the
    // layout stays as planned.
    plan.blobs[2][plan.blobs[2].size() / 2] ^= 0x40;
    add("damaged-zlib", plan);
  }
  {
    ArchivePlan plan = mixedPlan();
    // Both indices, 32769 and 200, lie far beyond the few names that five entries need.
    plan.records[0].dirNameIndex = 0x8001;
    plan.records[3].fileNameIndex = 200;
    add("bad-name-index", plan);
  }
  {
    ArchivePlan plan = planArchive({{"..", "up", text("x")},
                                    {"", "root", text("y")},
                                    {"c:", "drive", text("z")},
                                    {"ok", "..\\x", text("w")}});
    add("escaping-paths", plan);
  }
  // The fuzz target plants links "l" (a folder outside), "s" and "h" (a file outside) in
  // its working directory.
  add("planted-links", planArchive({{"l", "x", text("through")},
                                    {"l/sub", "y", text("deeper")},
                                    {".", "s", text("over")},
                                    {".", "h", text("hard")},
                                    {".", "l/z", text("inside")}}));
  {
    ArchivePlan plan = mixedPlan();
    plan.nameOffsets[2] = plan.nameOffsets[1] - 3;
    add("descending-offsets", plan);
  }
  {
    ArchivePlan plan = mixedPlan();
    plan.fileCount = 1000;
    add("file-count-too-large", plan);
  }
  {
    ArchivePlan plan = mixedPlan();
    // Sixteen bytes short of 2 GiB, while the contents of all entries come to little more than 9
    // kB.
    plan.records[2].dataOffset = 0x7FFFFFF0U;
    add("offset-past-end", plan);
  }
  {
    ArchivePlan plan = mixedPlan();
    Bytes bytes = plan.serialize();
    // Cut from the finished bytes, so nothing in the remaining part is adjusted to the loss. The
    // image must be longer than 100 bytes, as the size is unsigned.
    bytes.resize(bytes.size() - 100);
    seeds.emplace_back("cut-off-data", bytes);
  }
  return seeds;
}

}  // namespace quarnex::testing
