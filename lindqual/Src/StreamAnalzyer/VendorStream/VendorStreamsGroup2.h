// The parsers of the vendor formats that index (STAR), frame (LIYUAN, KAER),
// wrap (SSAV, CREARO) or piece (XGZT, DONGYANG) their frames, for the parser
// creator's table.
#pragma once

#include "StreamAnalzyer/VendorStream/CCrearoStream.h"
#include "StreamAnalzyer/VendorStream/CDongYangStream.h"
#include "StreamAnalzyer/VendorStream/CKaerStream.h"
#include "StreamAnalzyer/VendorStream/CLiyuanStream.h"
#include "StreamAnalzyer/VendorStream/CSsavStream.h"
#include "StreamAnalzyer/VendorStream/CStarStream.h"
#include "StreamAnalzyer/VendorStream/CStarStreamEx.h"
#include "StreamAnalzyer/VendorStream/CXGZTStream.h"
