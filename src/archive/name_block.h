#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/byte_reader.h"
#include "archive/name_tree.h"
#include "archive/problem.h"

namespace quarnex::archive {

// Every directory name and file name of the archive, indexed from 0.
using NameTable = std::vector<std::string>;

inline constexpr std::size_t NAME_BUFFER_SIZE = 256;  // the largest encoded name writers emit

// Reads the code tree that stands in pre-order at the reader's position: a node's 2-byte
// word, then for an inner node the subtree of its 1-branch, then that of its 0-branch.
// `budget` bounds the depth only: a node at depth d is read when budget - 2d > 1.
std::optional<Problem> readNameTree(ByteReader& input, std::int64_t budget, NameTree& tree);

// Reads the name block at the reader's position (its header, the offset and length tables,
// the code tree and the encoded names, in that order) and leaves the reader on the first
// byte after the last encoded name, where the file records begin.
std::optional<Problem> readNameBlock(ByteReader& input, NameTree& tree, NameTable& names);

}  // namespace quarnex::archive
