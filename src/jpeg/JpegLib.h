// SPDX-License-Identifier: MIT
// JpegLib.h: the one way into libjpeg. jpeglib.h needs FILE and size_t declared before it.
#pragma once

// clang-format off
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>
// clang-format on
