// The front-end text that the audio-quality engine applies when no
// voice-activity model brings one: 16 kHz, 25 ms windows, 13 dimensions, the
// 0~8000 band, mean normalisation on, and its own output shifts and scales.
// Kept byte for byte, the double space before one '=' included.
#pragma once

namespace Corvane::Engines {

constexpr const char kFtrDefaultText[] =
    "ftr_type = mfcc,ftr_dimsize = 13,ftr_sourcerate = 625,ftr_windowsize = 25,ftr_warpalpha = 100,"
    "ftr_fixedmodel = 1,ftr_hasenergy = 0,ftr_userpower = 1,ftr_liftertype = 0,ftr_cacheframe = 600,"
    "ftr_backframe  = 200,ftr_usecmn = 1,ftr_cmnupdatecnt = 1,ftr_lohifreq = 0~8000,ftr_qmean = 14,"
    "ftr_qmeancoef = 21#21#21#21#21#20#20#21#20#20#20#20#21#,"
    "ftr_meancoef = 19194#28575#27265#21698#20230#17065#19780#28759#22829#21665#21682#17873#21425#";

}  // namespace Corvane::Engines
