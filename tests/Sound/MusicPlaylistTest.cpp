/*
 * Loads playlists from temporary folders and checks which lines become entries. Relative names
 * turn into full paths inside the list's folder and absolute paths stay as they are, while blank
 * lines, lines starting with # and names of absent files are dropped. A saved list must load back
 * to the same entries.
 */
#include <gtest/gtest.h>

#include "SoundFixtures.h"
#include "Sound/MusicPlaylist.h"
#include "TestHome.h"

using soundtest::WriteFile;

namespace {

std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(MusicPlaylist, EntriesResolveAgainstTheListFolderFirst) {
  std::string dir = qmtest::MakeTempDir("playlist");
  WriteFile(dir + "/a.ogg", Text("x"));
  // The file exists, so its entry can be dropped only because of the leading #.
  WriteFile(dir + "/#b.ogg", Text("x"));
  WriteFile(dir + "/c.mp3", Text("x"));
  WriteFile(dir + "/list.txt", Text("a.ogg\r\n\n\n#b.ogg\nmissing.ogg\n" + dir + "/c.mp3\n"));
  MusicPlaylist list;
  ASSERT_TRUE(list.Load(dir + "/list.txt"));
  ASSERT_EQ(list.GetCount(), 2u);
  EXPECT_EQ(list.Get(0), dir + "/a.ogg");
  EXPECT_EQ(list.Get(1), dir + "/c.mp3");
  std::string text;
  list.GetText(text);
  EXPECT_EQ(text, dir + "/a.ogg\n" + dir + "/c.mp3\n");

  ASSERT_TRUE(list.Save(dir + "/saved.txt"));
  MusicPlaylist again;
  ASSERT_TRUE(again.Load(dir + "/saved.txt"));
  EXPECT_EQ(again.m_Entries, list.m_Entries);
  again.Remove(0);
  EXPECT_EQ(again.GetCount(), 1u);
}

TEST(MusicPlaylist, NothingUsableLoadsAsFalse) {
  std::string dir = qmtest::MakeTempDir("playlist2");
  WriteFile(dir + "/list.txt", Text("gone.ogg\n# comment\n"));
  MusicPlaylist list;
  EXPECT_FALSE(list.Load(dir + "/list.txt"));
  EXPECT_FALSE(list.Load(dir + "/no-list.txt"));
  // Add takes the name although no such file exists; the check for files belongs to Load.
  list.Add("kept");
  EXPECT_TRUE(list.Load(dir + "/no-list.txt"));  // earlier entries count
}

}  // namespace
