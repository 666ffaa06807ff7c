// JpegLib.h: the one way into libjpeg. jpeglib.h needs FILE and size_t declared before it.
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>
