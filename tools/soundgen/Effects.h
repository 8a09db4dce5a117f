// The scene's sound effects, mono 44.1 kHz, each from its own seed.
#pragma once
#include "Synth.h"

namespace soundgen {

constexpr double kBellsLoopSeconds = 12.0;

// Sleigh bells shaken to a trot with distant church bells; the last sample
// runs on into the first, so the buffer loops without a seam.
Mono MakeBells();
// Switch lever: a light catch, then the snap of the contact.
Mono MakeSwitchClick();
// Electric sparks: crackling discharges over a faint buzz.
Mono MakeSparkCrackle();
// Party cracker: the pop, a thump, an echo and falling confetti.
Mono MakeCrackerBang();
// Gramophone: two turns of the crank, the needle drop at 1.33 s and the
// surface noise of the record.
Mono MakeGramophoneStart();
// Boots in snow: 1 is a firm heel-toe crunch, 2 a softer, squeaky one.
Mono MakeFootstep(int variant);

}  // namespace soundgen
