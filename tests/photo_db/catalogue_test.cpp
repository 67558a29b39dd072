// The frame-size and mat-board catalogues through their commands.
#include <gtest/gtest.h>

#include "photo_test_support.h"
#include "support/times.h"

namespace velmora {
namespace {

using testing::IsError;
using testing::IsOk;

// Fixture used by every test below; app_ and count come from the PhotoLibraryTest base, and each
// helper here builds a request or reads a reply list.
class CatalogueTest : public testing::PhotoLibraryTest {
 protected:
  // Records a failure that names the command but lets the test go on; when the reply is empty it
  // returns a null Json, so later lookups on it yield nulls instead of crashing.
  Json call_ok(const std::string& command, Json args = Json::object()) {
    const auto reply = app_.call(command, std::move(args));
    EXPECT_TRUE(IsOk(reply)) << command;
    return reply ? *reply : Json();
  }
  // Keeps list order, so comparing whole vectors checks both the entries and their sort order.
  static std::vector<std::string> names(const Json& list) {
    std::vector<std::string> out;
    for (const auto& entry : list) out.push_back(entry["name"]);
    return out;
  }
  // Sizes are given in inches only; the millimetre fields in replies are derived from them.
  static Json frame(const std::string& name, double width, double height,
                    const std::string& description = "") {
    return {{"name", name}, {"width_inches", width}, {"height_inches", height}, {"description", description}};
  }
  // Thickness is fixed at 1.4 and the colour defaults to "#123456"; later tests check that both
  // values come back unchanged.
  static Json board(const std::string& name, Json widths, const std::string& color = "#123456") {
    return {{"name", name}, {"color", color}, {"thickness_mm", 1.4}, {"available_widths", std::move(widths)}};
  }
  // Matches the name exactly, case included, and returns null when nothing matches, which the
  // tests read with is_null() to show that an entry is gone.
  Json find(const Json& list, const std::string& name) {
    for (const auto& entry : list) {
      if (entry["name"] == name) return entry;
    }
    return nullptr;
  }
};

// Names sort as byte strings, not as numbers: "11×14\"" comes before "4×6\"" because '1' < '4',
// and "8.5×11\"" comes before "8×10\"" because '.' sorts below the first byte of the UTF-8 '×'.
TEST_F(CatalogueTest, BuiltInFrameSizesComeFirstByNameThenCustomOnes) {
  // Taken before the first listing, so each built-in created_at must be at or after it.
  const auto before = utc_now();
  const Json sizes = call_ok("get_all_frame_sizes");
  EXPECT_EQ(names(sizes), (std::vector<std::string>{"11\u00d714\"", "16\u00d720\"", "4\u00d76\"",
                                                    "5\u00d77\"", "8.5\u00d711\"", "8\u00d710\""}));
  const Json letter = find(sizes, "8.5\u00d711\"");
  // dump() checks the serialised form: 11 comes out as "11.0", so the values are floating point.
  // Millimetres are inches × 25.4: 8.5 × 25.4 = 215.9 and 11 × 25.4 = 279.4.
  EXPECT_EQ(letter["width_inches"].dump(), "8.5");
  EXPECT_EQ(letter["height_inches"].dump(), "11.0");
  EXPECT_EQ(letter["width_mm"].dump(), "215.9");
  EXPECT_EQ(letter["height_mm"].dump(), "279.4");
  EXPECT_EQ(letter["description"], "Letter size");
  for (const auto& size : sizes) {
    EXPECT_FALSE(size["is_custom"]);
    EXPECT_GE(*parse_rfc3339(size["created_at"].get<std::string>()), before) << "built-in times read as now";
  }

  const Json created = call_ok("create_frame_size", {{"request", frame("Custom 4x6", 4, 6, "mine")}});
  // 4 × 25.4 = 101.6 and 6 × 25.4 = 152.4; the id is checked only for its length of 36 characters.
  EXPECT_EQ(created["width_mm"].dump(), "101.6");
  EXPECT_EQ(created["height_mm"].dump(), "152.4");
  EXPECT_TRUE(created["is_custom"]);
  EXPECT_EQ(created["id"].get<std::string>().size(), 36u);
  call_ok("create_frame_size", {{"request", frame("custom 4x6", 1, 1)}});  // letter case makes another name
  call_ok("create_frame_size", {{"request", frame("A5", 5.83, 8.27)}});

  const Json listed = call_ok("get_all_frame_sizes");
  const auto listed_names = names(listed);
  // Six built-ins plus the three created here. The custom entries follow by byte order, so
  // "Custom" sorts before "custom" because capitals sort below small letters.
  ASSERT_EQ(listed_names.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(listed_names.begin() + 6, listed_names.end()),
            (std::vector<std::string>{"A5", "Custom 4x6", "custom 4x6"}));
  EXPECT_EQ(find(listed, "Custom 4x6"), created) << "the stored instant and the 32-bit values come back";
}

TEST_F(CatalogueTest, FrameSizeChangesAndTheirRefusals) {
  const Json custom = call_ok("create_frame_size", {{"request", frame("Square", 10, 10)}});
  // A repeated name is refused, and the database's unique-constraint text is passed through inside
  // the command's message.
  EXPECT_TRUE(
      IsError(app_.call("create_frame_size", {{"request", frame("Square", 1, 2)}}),
              "Failed to create frame size: Database error: UNIQUE constraint failed: frame_sizes.name"));

  // An update is keyed by the id added to an ordinary create request.
  Json change = frame("Square 12", 12, 12, "bigger");
  change["id"] = custom["id"];
  const Json updated = call_ok("update_frame_size", {{"request", change}});
  EXPECT_EQ(updated["name"], "Square 12");
  // 12 × 25.4 = 304.8; created_at is kept from creation, not renewed by the update.
  EXPECT_EQ(updated["width_mm"].dump(), "304.8");
  EXPECT_EQ(updated["created_at"], custom["created_at"]);
  EXPECT_TRUE(updated["is_custom"]);

  // A built-in entry can be renamed and resized, but it keeps is_custom false.
  const Json built_in = find(call_ok("get_all_frame_sizes"), "5\u00d77\"");
  Json rename = frame("5\u00d77\" portrait", 5, 7, "Popular portrait size");
  rename["id"] = built_in["id"];
  EXPECT_FALSE(call_ok("update_frame_size", {{"request", rename}})["is_custom"])
      << "a built-in size stays built-in";
  // Taking a name held by another entry is refused on update as well as on create.
  rename["name"] = "Square 12";
  EXPECT_TRUE(
      IsError(app_.call("update_frame_size", {{"request", rename}}),
              "Failed to update frame size: Database error: UNIQUE constraint failed: frame_sizes.name"));
  // An unknown id is reported as "no rows" instead of passing silently.
  rename["id"] = "no-such-size";
  EXPECT_TRUE(IsError(app_.call("update_frame_size", {{"request", rename}}),
                      "Failed to update frame size: Database error: Query returned no rows"));

  // Deleting a built-in is refused as an invalid operation, while the custom entry deletes;
  // deleting it a second time reports "no rows".
  EXPECT_TRUE(IsError(app_.call("delete_frame_size", {{"id", built_in["id"]}}),
                      "Failed to delete frame size: Invalid operation: Cannot delete default frame size"));
  EXPECT_TRUE(IsOk(app_.call("delete_frame_size", {{"id", custom["id"]}})));
  EXPECT_TRUE(find(call_ok("get_all_frame_sizes"), "Square 12").is_null());
  EXPECT_TRUE(IsError(app_.call("delete_frame_size", {{"id", custom["id"]}}),
                      "Failed to delete frame size: Database error: Query returned no rows"));
  // Only the six built-ins remain, the renamed one among them.
  EXPECT_EQ(count("SELECT COUNT(*) FROM frame_sizes"), 6);
}

TEST_F(CatalogueTest, BuiltInMatBoardsComeByNameWithTheirWidths) {
  const Json boards = call_ok("get_all_mat_boards");
  // Six built-ins sorted by name, each with the same seven widths in ascending order and a
  // thickness of 1.5.
  EXPECT_EQ(names(boards), (std::vector<std::string>{"Beige", "Black", "Cream", "Gray", "Navy", "White"}));
  for (const auto& b : boards) {
    EXPECT_EQ(b["available_widths"].dump(), "[0.375,0.5,0.75,1.0,1.25,1.5,2.0]");
    EXPECT_EQ(b["thickness_mm"].dump(), "1.5");
    EXPECT_FALSE(b["is_custom"]);
  }
  EXPECT_EQ(find(boards, "Navy")["color"], "#000080");
}

TEST_F(CatalogueTest, MatBoardWidthsComeBackAscendingAfterTheAnswerAsSent) {
  const Json created = call_ok("create_mat_board", {{"request", board("Ivory", {2, 0.5, 1.1})}});
  EXPECT_EQ(created["available_widths"].dump(), "[2.0,0.5,1.1]");
  EXPECT_EQ(created["thickness_mm"].dump(), "1.4");
  EXPECT_TRUE(created["is_custom"]);
  const Json listed = find(call_ok("get_all_mat_boards"), "Ivory");
  EXPECT_EQ(listed["available_widths"].dump(), "[0.5,1.1,2.0]");
  EXPECT_EQ(listed["created_at"], created["created_at"]);
  EXPECT_EQ(names(call_ok("get_all_mat_boards")).back(), "Ivory") << "custom boards after the built-in ones";

  Json change = board("Ivory", {3, 1.5});
  change["id"] = created["id"];
  const Json updated = call_ok("update_mat_board", {{"request", change}});
  // The update reply is sorted: [3, 1.5] comes back as [1.5, 3.0].
  EXPECT_EQ(updated["available_widths"].dump(), "[1.5,3.0]");
  // Two rows, not five: an update replaces the board's old widths instead of adding to them.
  EXPECT_EQ(count("SELECT COUNT(*) FROM mat_board_widths WHERE mat_board_id = '" +
                  created["id"].get<std::string>() + "'"),
            2);
}

// A refused width or name leaves the board and its widths as they were, not half replaced.
TEST_F(CatalogueTest, MatBoardChangesAreAllOrNothing) {
  // The unique pair (board id, width) means one board cannot list the same width twice.
  const std::string repeated_width =
      "UNIQUE constraint failed: mat_board_widths.mat_board_id, mat_board_widths.width_inches";
  EXPECT_TRUE(IsError(app_.call("create_mat_board", {{"request", board("Twice", {1, 2, 1})}}),
                      "Failed to create mat board: Database error: " + repeated_width));
  EXPECT_TRUE(find(call_ok("get_all_mat_boards"), "Twice").is_null());
  // 42 = 6 built-in boards × 7 widths, so neither width 1 nor width 2 of the refused board was
  // kept.
  EXPECT_EQ(count("SELECT COUNT(*) FROM mat_board_widths"), 42);

  const Json original = call_ok("create_mat_board", {{"request", board("Linen", {0.5, 1})}});
  // Changes the name and colour together with a repeated width 3, so the check below shows that
  // neither the name nor the colour was written.
  Json change = board("Linen 2", {3, 4, 3}, "#000000");
  change["id"] = original["id"];
  EXPECT_TRUE(IsError(app_.call("update_mat_board", {{"request", change}}),
                      "Failed to update mat board: Database error: " + repeated_width));
  // The name clashes with the built-in "White"; this refusal must also leave the widths unchanged.
  change = board("White", {3});
  change["id"] = original["id"];
  EXPECT_TRUE(
      IsError(app_.call("update_mat_board", {{"request", change}}),
              "Failed to update mat board: Database error: UNIQUE constraint failed: mat_boards.name"));
  // The board is still found under its old name, with its old colour and widths.
  const Json after = find(call_ok("get_all_mat_boards"), "Linen");
  EXPECT_EQ(after["color"], "#123456");
  EXPECT_EQ(after["available_widths"].dump(), "[0.5,1.0]");

  change["id"] = "no-such-board";
  change["name"] = "Ghost";
  EXPECT_TRUE(IsError(app_.call("update_mat_board", {{"request", change}}),
                      "Failed to update mat board: Database error: FOREIGN KEY constraint failed"));
  change["available_widths"] = Json::array();
  EXPECT_TRUE(IsError(app_.call("update_mat_board", {{"request", change}}),
                      "Failed to update mat board: Database error: Query returned no rows"));
}

TEST_F(CatalogueTest, DeletingACustomBoardTakesItsWidthsWithIt) {
  const Json custom = call_ok("create_mat_board", {{"request", board("Slate", {1, 2})}});
  const Json built_in = find(call_ok("get_all_mat_boards"), "Black");
  EXPECT_TRUE(IsError(app_.call("delete_mat_board", {{"id", built_in["id"]}}),
                      "Failed to delete mat board: Invalid operation: Cannot delete default mat board"));
  EXPECT_TRUE(IsOk(app_.call("delete_mat_board", {{"id", custom["id"]}})));
  // Back to the 42 built-in rows: Slate's two widths went with it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM mat_board_widths"), 42);
  EXPECT_TRUE(IsError(app_.call("delete_mat_board", {{"id", custom["id"]}}),
                      "Failed to delete mat board: Database error: Query returned no rows"));

  // A deleted name can be used again; the new board gets a fresh id and only its own widths.
  const Json again = call_ok("create_mat_board", {{"request", board("Slate", {0.25})}});
  EXPECT_NE(again["id"], custom["id"]);
  EXPECT_EQ(find(call_ok("get_all_mat_boards"), "Slate")["available_widths"].dump(), "[0.25]");
}

// Values outside the catalogues' limits are refused, with the limit, on create and update alike, and
// nothing of them is stored; the limits themselves are accepted.
TEST_F(CatalogueTest, FrameSizesOutsideTheLimitsAreRefused) {
  const Json stored = call_ok("create_frame_size", {{"request", frame("Kept", 5, 7)}});
  // The millimetre bounds are the inch bounds × 25.4: 1 → 25.4 and 100 → 2540.
  const std::string width_limit =
      "Invalid operation: Frame width must be from 1 to 100 in (25.4 to 2540 mm), not ";
  const std::string height_limit =
      "Invalid operation: Frame height must be from 1 to 100 in (25.4 to 2540 mm), not ";
  // The last two cases sit exactly on the limits and must be accepted; each refused case is tried
  // on both create and update.
  const struct {
    double width, height;
    std::string error;  // after the command's prefix; empty when accepted
  } cases[] = {
      {99999, 99999, width_limit + "99999 in"},
      {0.5, 10, width_limit + "0.5 in"},
      {0, 10, width_limit + "0 in"},
      {-4, 10, width_limit + "-4 in"},
      {10, 100.5, height_limit + "100.5 in"},
      {10, 0.99, height_limit + "0.99 in"},
      {1, 100, ""},
      {100, 1, ""},
  };
  // Counts stored rows and also gives each accepted create a fresh name, "Size 0" and "Size 1";
  // refused creates reuse the current name because they store nothing.
  int accepted = 0;
  for (const auto& c : cases) {
    // std::to_string prints six decimals, for example "0.500000", so the trace label differs from
    // the value printed in the error.
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const std::string name = "Size " + std::to_string(accepted);
    Json change = frame("Changed", c.width, c.height);
    change["id"] = stored["id"];
    if (c.error.empty()) {
      call_ok("create_frame_size", {{"request", frame(name, c.width, c.height)}});
      ++accepted;
      EXPECT_EQ(call_ok("update_frame_size", {{"request", change}})["width_inches"], c.width);
      continue;
    }
    // The error prints the value in its short form, for example "0.5 in" or "99999 in".
    EXPECT_TRUE(IsError(app_.call("create_frame_size", {{"request", frame(name, c.width, c.height)}}),
                        "Failed to create frame size: " + c.error));
    EXPECT_TRUE(IsError(app_.call("update_frame_size", {{"request", change}}),
                        "Failed to update frame size: " + c.error));
  }
  // Six built-ins, "Kept" and the two cases on the limits.
  EXPECT_EQ(count("SELECT COUNT(*) FROM frame_sizes"), 6 + 1 + accepted);
  // Checks the table directly, so a refused update that still wrote its values would show up here.
  EXPECT_EQ(count("SELECT COUNT(*) FROM frame_sizes WHERE width_inches > 100 OR width_inches < 1 OR "
                  "height_inches > 100 OR height_inches < 1"),
            0);
}

// The page shows the paper in place of a frame named "Print Preview": a catalogue entry may not be
// named so, in any letter case or with blanks around it, on create or update; names that only
// contain it are kept.
TEST_F(CatalogueTest, TheNameOfThePaperViewIsRefusedForAFrameSize) {
  const Json stored = call_ok("create_frame_size", {{"request", frame("Kept", 5, 7)}});
  // A name is refused only if, once the blanks around it are trimmed and case is ignored, it
  // equals the paper's name; a doubled inner space or any extra word makes a different name.
  const struct {
    std::string name;
    bool refused;
  } cases[] = {
      {"Print Preview", true},     {"print preview", true},    {"PRINT PREVIEW", true},
      {"  Print Preview\t", true}, {"Print Preview 2", false}, {"Print  Preview", false},
      {"My Print Preview", false},
  };
  int accepted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json change = frame(c.name, 8, 10);
    change["id"] = stored["id"];
    if (!c.refused) {
      EXPECT_EQ(call_ok("create_frame_size", {{"request", frame(c.name, 8, 10)}})["name"], c.name);
      ++accepted;
      continue;
    }
    // The refusal quotes the name as sent, blanks included.
    const std::string refusal = "Invalid operation: Frame name \"" + c.name +
                                "\" is taken by the Print tab's view of the paper; choose another name";
    EXPECT_TRUE(IsError(app_.call("create_frame_size", {{"request", frame(c.name, 8, 10)}}),
                        "Failed to create frame size: " + refusal));
    EXPECT_TRUE(IsError(app_.call("update_frame_size", {{"request", change}}),
                        "Failed to update frame size: " + refusal));
  }
  // Six built-ins, "Kept" and the three names that are accepted.
  EXPECT_EQ(count("SELECT COUNT(*) FROM frame_sizes"), 6 + 1 + accepted);
  // Only refused cases send an update, so "Kept" must keep its height of 7.
  EXPECT_EQ(find(call_ok("get_all_frame_sizes"), "Kept")["height_inches"], 7)
      << "the refused update changed nothing";
}

TEST_F(CatalogueTest, MatBoardsOutsideTheLimitsAreRefused) {
  const Json stored = call_ok("create_mat_board", {{"request", board("Kept", {1})}});
  // Takes the request by value, so each case changes one key of a copy and good stays intact.
  const auto with = [](Json request, const char* key, Json value) {
    request[key] = std::move(value);
    return request;
  };
  // Both widths sit on the limits (1/8 and 6 in), so every case differs from an accepted request
  // only in the key it changes.
  const Json good = board("Any", {0.125, 6});
  const struct {
    Json request;
    std::string error;  // after the command's prefix; empty when accepted
  } cases[] = {
      {with(good, "color", "red"), "Invalid operation: Mat color must be a color code #rrggbb, not \"red\""},
      {with(good, "color", "#12345"),
       "Invalid operation: Mat color must be a color code #rrggbb, not \"#12345\""},
      {with(good, "color", "zzz###"),
       "Invalid operation: Mat color must be a color code #rrggbb, not \"zzz###\""},
      {with(good, "color", "#12345g"),
       "Invalid operation: Mat color must be a color code #rrggbb, not \"#12345g\""},
      {with(good, "color", "#1234567"),
       "Invalid operation: Mat color must be a color code #rrggbb, not \"#1234567\""},
      {with(good, "thickness_mm", 0), "Invalid operation: Mat thickness must be above 0, not 0 mm"},
      {with(good, "thickness_mm", -1), "Invalid operation: Mat thickness must be above 0, not -1 mm"},
      {with(good, "available_widths", {1, 0.1}),
       "Invalid operation: Mat width must be from 1/8 to 6 in, not 0.1 in"},
      {with(good, "available_widths", {50}),
       "Invalid operation: Mat width must be from 1/8 to 6 in, not 50 in"},
      {with(good, "available_widths", {0}),
       "Invalid operation: Mat width must be from 1/8 to 6 in, not 0 in"},
      {with(good, "color", "#A0b1C2"), ""},
      {with(good, "thickness_mm", 0.01), ""},
  };
  // Names the accepted creates "Board 0" and "Board 1", apart from each other and from "Kept".
  int accepted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.dump());
    Json create = c.request;
    create["name"] = "Board " + std::to_string(accepted);
    // The change keeps the name "Any" from good, so the first accepted update renames "Kept" to
    // "Any". The second one targets the same id and does not clash.
    Json change = c.request;
    change["id"] = stored["id"];
    if (c.error.empty()) {
      call_ok("create_mat_board", {{"request", create}});
      ++accepted;
      call_ok("update_mat_board", {{"request", change}});
      continue;
    }
    EXPECT_TRUE(IsError(app_.call("create_mat_board", {{"request", create}}),
                        "Failed to create mat board: " + c.error));
    EXPECT_TRUE(IsError(app_.call("update_mat_board", {{"request", change}}),
                        "Failed to update mat board: " + c.error));
  }
  // Six built-ins, "Kept" and the two accepted cases: mixed-case hex and a thickness just above 0.
  EXPECT_EQ(count("SELECT COUNT(*) FROM mat_boards"), 6 + 1 + accepted);
  // A GLOB pattern checks the stored colours on its own, apart from the command's own check.
  EXPECT_EQ(count("SELECT COUNT(*) FROM mat_boards WHERE thickness_mm <= 0 OR color NOT GLOB "
                  "'#[0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F]'"),
            0);
  // The width limits checked directly on the stored rows: none below 1/8 or above 6 inches.
  EXPECT_EQ(count("SELECT COUNT(*) FROM mat_board_widths WHERE width_inches < 0.125 OR width_inches > 6"), 0);
}

}  // namespace
}  // namespace velmora
