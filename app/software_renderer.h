// Whether the window is drawn by a software rasteriser, from the name the graphics driver gives
// its renderer. Such a renderer takes processor time from the benchmark for every frame.
#pragma once

#include <string_view>

namespace tarnwick {

// True for Mesa's software rasterisers ("llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe",
// "SWR (LLVM ...)", the old "Software Rasterizer", and "zink" running on llvmpipe) and for
// Direct3D's "Microsoft Basic Render Driver". A name counts when it holds one of them as a
// whole word, so "LLVM" in a hardware driver's name does not.
bool is_software_renderer(std::string_view renderer);

}  // namespace tarnwick
