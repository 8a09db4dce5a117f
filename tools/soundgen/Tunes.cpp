// Three traditional carols in the public domain: Silent Night (1818),
// Good King Wenceslas (tune of 1582) and We Wish You a Merry Christmas.
#include "Music.h"

namespace soundgen {

// Builds the table on the first call and hands out the same one afterwards. Order matters: main
// picks tunes by index 0 to 2 and derives the same index from output ids 227 to 229, so a tune
// inserted in the middle would shift music and titles to other files.
const std::vector<TuneDef>& Tunes() {
  // In each tune the melody and the chord line must add up to the same number of units, counted in
  // the note length that the seconds value stands for. Silent Night has 144 in both (24 bars of
  // 6), Good King Wenceslas 68 (17 bars of 4), and the third 96 (16 bars of 6), with its two-unit
  // pickup kept apart. Adjacent string literals join without a space, so a row that goes on in the
  // next literal needs its closing bar sign, or two notes would fuse into one word.
  static const std::vector<TuneDef> tunes = {
      {
          "Silent Night",
          0x5111E47,
          60.0 / (52 * 3),  // eighth notes, dotted quarter = 52
          6,
          "",
          "G4:3 A4:1 G4:2 | E4:6 | G4:3 A4:1 G4:2 | E4:6 | D5:4 D5:2 | B4:6 | C5:4 C5:2 | G4:6 |"
          "A4:4 A4:2 | C5:3 B4:1 A4:2 | G4:3 A4:1 G4:2 | E4:6 | A4:4 A4:2 | C5:3 B4:1 A4:2 |"
          "G4:3 A4:1 G4:2 | E4:6 | D5:4 D5:2 | F5:3 D5:1 B4:2 | C5:6 | E5:6 | C5:3 G4:1 E4:2 |"
          "G4:3 F4:1 D4:2 | C4:12",
          "C:24 | G7:12 | C:12 | F:12 | C:12 | F:12 | C:12 | G7:12 | C:18 | G7:6 | C:12",
          "C:6",
          4,
          3,
          6,
          {
              {Voice::Celesta, 12, Voice::None, 0, true, 0.8},
              {Voice::Lead, 0, Voice::Glockenspiel, 3, true, 1.0},
          },
      },
      {
          "Good King Wenceslas",
          0x600D4146,
          60.0 / 84,  // quarter notes
          4,
          "",
          "G4:1 G4:1 G4:1 A4:1 | G4:1 G4:1 D4:2 | E4:1 D4:1 E4:1 F#4:1 | G4:2 G4:2 |"
          "G4:1 G4:1 G4:1 A4:1 | G4:1 G4:1 D4:2 | E4:1 D4:1 E4:1 F#4:1 | G4:2 G4:2 |"
          "D5:1 C5:1 B4:1 A4:1 | B4:1 A4:1 G4:2 | E4:1 D4:1 E4:1 F#4:1 | G4:2 G4:2 |"
          "D4:1 D4:1 E4:1 F#4:1 | G4:1 G4:1 A4:2 | D5:1 C5:1 B4:1 A4:1 | G4:2 C5:2 | G4:4",
          "G:4 | Em:2 D:2 | C:2 D:2 | G:4 | G:4 | Em:2 D:2 | C:2 D:2 | G:4 |"
          "D7:2 G:2 | G:4 | C:2 D:2 | G:4 | G:2 D:2 | G:2 D:2 | D7:2 G:2 | G:2 C:2 | G:4",
          "G:4",
          2,
          2,
          2,
          {
              {Voice::Celesta, 12, Voice::None, 0, true, 0.8},
              {Voice::Lead, 0, Voice::Celesta, 1, true, 1.0},
              {Voice::Celesta, 12, Voice::Glockenspiel, 2, true, 1.0, Voice::Lead},
          },
          Opening::BellPeal,
      },
      {
          "We Wish You a Merry Christmas",
          0x3E3115,
          60.0 / (92 * 2),  // eighth notes, quarter = 92
          6,
          "D4:2",
          "G4:2 G4:1 A4:1 G4:1 F#4:1 | E4:2 E4:2 E4:2 | A4:2 A4:1 B4:1 A4:1 G4:1 | F#4:2 D4:2 D4:2 |"
          "B4:2 B4:1 C5:1 B4:1 A4:1 | G4:2 E4:2 D4:1 D4:1 | E4:2 A4:2 F#4:2 | G4:4 D4:2 |"
          "G4:2 G4:2 G4:2 | F#4:4 F#4:2 | G4:2 F#4:2 E4:2 | D4:4 A4:2 |"
          "B4:2 A4:1 A4:1 G4:1 G4:1 | D5:2 D4:2 D4:1 D4:1 | E4:2 A4:2 F#4:2 | G4:4 r:2",
          "G:6 | C:6 | A7:6 | D:6 | B7:6 | Em:6 | C:2 D7:4 | G:6 | G:6 | D:6 | Em:6 | D:6 |"
          "G:6 | D:6 | C:2 D7:4 | G:6",
          "G:6",
          4,
          3,
          6,
          {
              {Voice::Celesta, 12, Voice::None, 0, false, 0.8},
              {Voice::Celesta, 12, Voice::Glockenspiel, 2, true, 1.0},
              {Voice::Lead, 0, Voice::Celesta, 1, true, 1.0},
              {Voice::Celesta, 12, Voice::Glockenspiel, 2, true, 1.0, Voice::Lead},
          },
          Opening::RisingOverBass,
      },
  };
  // The reference stays valid until the program ends, which the render lambdas in main rely on:
  // they keep it and read the tune only later.
  return tunes;
}

}  // namespace soundgen
