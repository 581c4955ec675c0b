/*
 * Checks how clicks, keys and window events change the first game's menu, comparing one text line
 * of page, dialog and pending action per case. Most tests are tables: a row gets a fresh menu from
 * region_menu, an optional setup, then an input, and run_rows compares the resulting state. Inputs
 * leave requests in the menu as an action, so the tests read the action and don't carry it out.
 * The later tests open the network form from stored preferences and send events through
 * app_window_event, where the lobby, the campaign's game and the options menu decide whether the
 * menu sees them.
 */
#include "app/screens/frontend_vn1_input.hpp"

#include "app/play/window_events.hpp"
#include "support/app_fakes.hpp"
#include "support/frontend_vn1_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace frontend_vn1_input_test {

namespace {

using namespace ruv::app;
namespace render = ruv::render;

// A menu whose mask holds region r at the frame pixel (10 r, 5), r = 0..12, over a 320 x 200
// window (scale 1, no offset), with three slot rows of which the second is empty.
FrontendVn1 region_menu() {
  FrontendVn1 menu;
  // The whole frame starts as region 0, which the click table expects to do nothing, so a stray
  // coordinate can't hit a region by accident.
  menu.menu_mask.assign(kMenuFrameBytes, 0);
  // The mask is indexed as y * 320 + x: region 4 lands at 5 * 320 + 40 = 1640. Values 0 and 12 are
  // planted on purpose, since the click table checks that both ends outside 1 to 11 are ignored.
  for (uint8_t r = 0; r <= 12; ++r) menu.menu_mask[5 * 320 + 10 * r] = r;
  // Three rows are fewer than the slot regions on the page, so the load cases can click past the
  // end of the list. The false flag on the second row is what makes it count as empty.
  menu.slot_rows = {{"ONE  L2", true}, {"--", false}, {"THREE  L9", true}};
  menu.save_name = "VASKEL";
  return menu;
}

// Aims at the middle of the planted pixel: region 4 is clicked at (40.5, 5.5), which falls in
// pixel (40, 5). This relies on the 320 x 200 window, where window and frame coordinates are
// equal.
void click_region(FrontendVn1& menu, uint8_t r) { frontend_vn1_click(menu, 320, 200, 10.0f * r + 0.5f, 5.5f); }

// "page | dialog | action".
std::string state_of(const FrontendVn1& menu) { return ruv::test::vn1_menu_state(menu); }

// One table case. A null setup leaves the menu as region_menu built it; input has to be callable,
// because run_rows calls it without a check.
struct Row {
  const char* name;
  std::function<void(FrontendVn1&)> setup;
  std::function<void(FrontendVn1&)> input;
  std::string state;
};

// Builds a new menu for every row, so no page, dialog or action leaks from one case into the next
// and rows can be reordered freely. The trace puts the row's name into a failure message, which
// would otherwise show just the two state strings.
void run_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FrontendVn1 menu = region_menu();
    if (row.setup) row.setup(menu);
    row.input(menu);
    EXPECT_EQ(state_of(menu), row.state);
  }
}

const auto started = [](FrontendVn1& m) { m.campaign_started = true; };
// The helpers that take an argument return a closure holding a copy of it. The closure is stored
// in a Row and runs after the helper has returned, so capturing by reference would dangle.
const auto on_page = [](Vn1MenuPage page) { return [page](FrontendVn1& m) { m.page = page; }; };
const auto with_dialog = [](Vn1Dialog dialog) { return [dialog](FrontendVn1& m) { m.dialog = dialog; }; };
const auto region = [](uint8_t r) { return [r](FrontendVn1& m) { click_region(m, r); }; };
const auto click_at = [](float x, float y) { return [x, y](FrontendVn1& m) { frontend_vn1_click(m, 320, 200, x, y); }; };

// The two ports differ so that the expected text shows which one was used. The state text prints
// address, host port, join port, passphrase in that order, hence '7777' before '4000'. Focus is an
// index into the fields of the current mode; in join mode 0 is the address, 1 the join port and 2
// the passphrase.
NetForm join_form(uint8_t focus = 0) {
  NetForm form;
  form.address = "10.0.0.2";
  form.join_port = "4000";
  form.host_port = "7777";
  form.passphrase = "pw";
  form.focus = focus;
  return form;
}
// Keeps the join texts filled in, which lets the tests see that switching modes loses nothing.
// Host mode has two fields, so focus here is 0 for the host port or 1 for the passphrase.
NetForm host_form(uint8_t focus = 0) {
  NetForm form = join_form(focus);
  form.host_mode = true;
  return form;
}

// The same region number means different things per page. On the slot pages regions count from 5,
// so region 8 is row 3: loading ignores it because only three rows exist, while saving accepts it
// without looking for an occupied row. A click at y 200.0 is already outside, since frame rows run
// from 0 to 199.
TEST(AppFrontendVn1InputClick, RegionsOfEachPage) {
  run_rows({
      {"1 without progress starts a new game at once", nullptr, region(1), "Main | - | NewGame"},
      {"1 with progress asks first", started, region(1), "Main | NewGameConfirm | -"},
      {"2 opens the name entry with the save name", nullptr, region(2), "Main | NameEntry 'VASKEL' | -"},
      {"3 asks for the netplay form", nullptr, region(3), "Main | - | JoinForm"},
      {"4 asks to quit", nullptr, region(4), "Main | QuitConfirm | -"},
      {"5 shows the load page", nullptr, region(5), "LoadList | - | -"},
      {"6 shows the save page", nullptr, region(6), "SaveList | - | -"},
      {"7 on Main does nothing", nullptr, region(7), "Main | - | -"},
      {"10 on Main does nothing", nullptr, region(10), "Main | - | -"},
      {"11 without progress does nothing", nullptr, region(11), "Main | - | -"},
      {"11 with progress continues", started, region(11), "Main | - | Continue"},
      {"0 is no region", started, region(0), "Main | - | -"},
      {"12 is no region", started, region(12), "Main | - | -"},
      {"load row 0, occupied, asks to confirm", on_page(Vn1MenuPage::LoadList), region(5),
       "LoadList | LoadConfirm 0 | -"},
      {"load row 1, empty, does nothing", on_page(Vn1MenuPage::LoadList), region(6), "LoadList | - | -"},
      {"load row 3 beyond three rows does nothing", on_page(Vn1MenuPage::LoadList), region(8), "LoadList | - | -"},
      {"save row 3 saves and returns to Main", on_page(Vn1MenuPage::SaveList), region(8), "Main | - | SaveSlot 3"},
      {"save row 5", on_page(Vn1MenuPage::SaveList), region(10), "Main | - | SaveSlot 5"},
      {"region 1 on a slot page does nothing", on_page(Vn1MenuPage::SaveList), region(1), "SaveList | - | -"},
      {"region 11 on a slot page does nothing", on_page(Vn1MenuPage::LoadList), region(11), "LoadList | - | -"},
      {"left of the frame", nullptr, click_at(-0.5f, 5.5f), "Main | - | -"},
      {"below the frame", nullptr, click_at(10.5f, 200.0f), "Main | - | -"},
      {"not a number", nullptr, click_at(std::numeric_limits<float>::quiet_NaN(), 5.5f), "Main | - | -"},
  });
}

TEST(AppFrontendVn1InputClick, WindowPointsMapToTheFrame) {
  // 640 x 480: scale 2, the frame 400 pixels tall from y 40.
  FrontendVn1 menu = region_menu();
  // The window point (81, 51) maps back to ((81 - 0) / 2, (51 - 40) / 2) = (40.5, 5.5), the pixel
  // of region 4.
  frontend_vn1_click(menu, 640, 480, 2 * 40 + 1, 40 + 2 * 5 + 1);
  EXPECT_EQ(state_of(menu), "Main | QuitConfirm | -");
  menu = region_menu();
  frontend_vn1_click(menu, 640, 480, 2 * 40 + 1, 2 * 5 + 1);  // frame y -14.5: above the frame
  EXPECT_EQ(state_of(menu), "Main | - | -");
}

// The button edges are compared with the fractional coordinate: x 81.0 hits OK and 81.5 misses, so
// rounding down to a whole pixel first would break these rows. An open dialog takes the click even
// when it misses both buttons, which is why the region beneath stays untouched. Message answers to
// OK alone and Connecting to neither button.
TEST(AppFrontendVn1InputClick, DialogButtons) {
  const float ok_y = 110, cancel_x = 245, cancel_y = 110;
  run_rows({
      {"load OK loads and returns to Main",
       [](FrontendVn1& m) {
         // The page is set along with the dialog because the two buttons differ there: OK goes
         // back to Main, while Cancel stays on the load page.
         m.page = Vn1MenuPage::LoadList;
         m.dialog = Vn1LoadConfirm{2};
       },
       click_at(70, ok_y), "Main | - | LoadSlot 2"},
      {"load Cancel keeps the page",
       [](FrontendVn1& m) {
         m.page = Vn1MenuPage::LoadList;
         m.dialog = Vn1LoadConfirm{2};
       },
       click_at(cancel_x, cancel_y), "LoadList | - | -"},
      {"new game OK", with_dialog(Vn1NewGameConfirm{}), click_at(68, 106), "Main | - | NewGame"},
      {"new game Cancel", with_dialog(Vn1NewGameConfirm{}), click_at(240, 105), "Main | - | -"},
      {"quit OK at x 81.0 is inside", with_dialog(Vn1QuitConfirm{}), click_at(81.0f, ok_y), "Main | - | Quit"},
      {"quit OK at x 81.5 is outside", with_dialog(Vn1QuitConfirm{}), click_at(81.5f, ok_y),
       "Main | QuitConfirm | -"},
      {"quit OK at y 116.5 is outside", with_dialog(Vn1QuitConfirm{}), click_at(70, 116.5f),
       "Main | QuitConfirm | -"},
      {"cancel at x 250.0 is inside", with_dialog(Vn1QuitConfirm{}), click_at(250.0f, cancel_y), "Main | - | -"},
      {"cancel at y 115.5 is outside", with_dialog(Vn1QuitConfirm{}), click_at(cancel_x, 115.5f),
       "Main | QuitConfirm | -"},
      {"name OK hands the text over", with_dialog(Vn1NameEntry{"KAZ"}), click_at(70, ok_y),
       "Main | - | SaveName 'KAZ'"},
      {"name Cancel discards it", with_dialog(Vn1NameEntry{"KAZ"}), click_at(cancel_x, cancel_y), "Main | - | -"},
      {"message OK closes", with_dialog(Vn1Message{"lost"}), click_at(70, ok_y), "Main | - | -"},
      {"message Cancel does nothing", with_dialog(Vn1Message{"lost"}), click_at(cancel_x, cancel_y),
       "Main | Message 'lost' | -"},
      {"connecting ignores OK", with_dialog(Vn1Connecting{}), click_at(70, ok_y), "Main | Connecting | -"},
      {"connecting ignores Cancel", with_dialog(Vn1Connecting{}), click_at(cancel_x, cancel_y),
       "Main | Connecting | -"},
      {"a region under a dialog is not clicked", with_dialog(Vn1QuitConfirm{}), region(1), "Main | QuitConfirm | -"},
  });
}

TEST(AppFrontendVn1InputClick, NetworkForm) {
  run_rows({
      {"OK joins", with_dialog(join_form()), click_at(70, 110), "Main | - | Join '10.0.0.2' '4000' 'pw'"},
      {"OK hosts", with_dialog(host_form()), click_at(70, 110), "Main | - | Host '7777' 'pw'"},
      {"Cancel drops the form", with_dialog(join_form()), click_at(245, 110), "Main | - | -"},
      {"Host tab", with_dialog(join_form(2)), click_at(104, 80),
       "Main | NetForm host focus 0 '10.0.0.2' '7777' '4000' 'pw' | -"},
      {"Join tab in join mode moves the focus to the first field", with_dialog(join_form(2)), click_at(211.9f, 88.9f),
       "Main | NetForm join focus 0 '10.0.0.2' '7777' '4000' 'pw' | -"},
      {"Join tab from host mode", with_dialog(host_form(1)), click_at(172, 84),
       "Main | NetForm join focus 0 '10.0.0.2' '7777' '4000' 'pw' | -"},
      {"the tab row between the tabs", with_dialog(join_form(2)), click_at(150, 84),
       "Main | NetForm join focus 2 '10.0.0.2' '7777' '4000' 'pw' | -"},
      {"field row 1", with_dialog(join_form()), click_at(94, 99.9f),
       "Main | NetForm join focus 1 '10.0.0.2' '7777' '4000' 'pw' | -"},
      {"field row 2 at the right edge", with_dialog(join_form()), click_at(243.9f, 116.5f),
       "Main | NetForm join focus 2 '10.0.0.2' '7777' '4000' 'pw' | -"},
      {"Cancel is tested before the fields it overlaps", with_dialog(join_form()), click_at(241, 108), "Main | - | -"},
      {"right of the fields", with_dialog(join_form()), click_at(244, 116.5f),
       "Main | NetForm join focus 0 '10.0.0.2' '7777' '4000' 'pw' | -"},
      {"row 3 is past the join fields", with_dialog(join_form()), click_at(100, 117.5f),
       "Main | NetForm join focus 0 '10.0.0.2' '7777' '4000' 'pw' | -"},
      {"row 2 is past the host fields", with_dialog(host_form()), click_at(100, 108),
       "Main | NetForm host focus 0 '10.0.0.2' '7777' '4000' 'pw' | -"},
      {"y 89 is row -1", with_dialog(join_form(2)), click_at(100, 89.9f),
       "Main | NetForm join focus 2 '10.0.0.2' '7777' '4000' 'pw' | -"},
  });
}

// Esc steps back one level at a time: a dialog closes first, then a slot page returns to Main, and
// on a bare Main it opens the quit question. Enter in the network form moves the focus forward and
// submits on the last field, so join needs three presses from focus 0 and host needs two.
TEST(AppFrontendVn1InputKeys, EscapeEnterAndTab) {
  const auto esc = [](FrontendVn1& m) { frontend_vn1_escape(m); };
  const auto enter = [](FrontendVn1& m) { frontend_vn1_enter(m); };
  // Repeats one input on the same menu, so each press sees the state left by the previous one.
  // Three Tabs in host mode go 0, 1, 0, 1 and end on focus 1.
  const auto times = [](std::function<void(FrontendVn1&)> f, int n) {
    return [f, n](FrontendVn1& m) {
      for (int i = 0; i < n; ++i) f(m);
    };
  };
  const auto tab = [](FrontendVn1& m) { frontend_vn1_tab(m); };
  run_rows({
      {"Esc on SaveList returns to Main", on_page(Vn1MenuPage::SaveList), esc, "Main | - | -"},
      {"a second Esc asks to quit", on_page(Vn1MenuPage::SaveList), times(esc, 2), "Main | QuitConfirm | -"},
      {"a third closes the question", on_page(Vn1MenuPage::SaveList), times(esc, 3), "Main | - | -"},
      {"Esc keeps Connecting", with_dialog(Vn1Connecting{}), esc, "Main | Connecting | -"},
      {"Enter keeps Connecting", with_dialog(Vn1Connecting{}), enter, "Main | Connecting | -"},
      {"Esc drops the form", with_dialog(join_form()), esc, "Main | - | -"},
      {"Esc drops the name", with_dialog(Vn1NameEntry{"KAZ"}), esc, "Main | - | -"},
      {"Esc closes a message", with_dialog(Vn1Message{"x"}), esc, "Main | - | -"},
      {"Enter closes a message", with_dialog(Vn1Message{"x"}), enter, "Main | - | -"},
      {"Enter with no dialog", nullptr, enter, "Main | - | -"},
      {"Enter confirms a load",
       [](FrontendVn1& m) {
         m.page = Vn1MenuPage::LoadList;
         m.dialog = Vn1LoadConfirm{4};
       },
       enter, "Main | - | LoadSlot 4"},
      {"Enter confirms a new game", with_dialog(Vn1NewGameConfirm{}), enter, "Main | - | NewGame"},
      {"Enter confirms quitting", with_dialog(Vn1QuitConfirm{}), enter, "Main | - | Quit"},
      {"Enter takes an empty name", with_dialog(Vn1NameEntry{""}), enter, "Main | - | SaveName ''"},
      {"join: Enter on Address moves to JoinPort", with_dialog(join_form(0)), enter,
       "Main | NetForm join focus 1 '10.0.0.2' '7777' '4000' 'pw' | -"},
      {"join: then to Passphrase", with_dialog(join_form(0)), times(enter, 2),
       "Main | NetForm join focus 2 '10.0.0.2' '7777' '4000' 'pw' | -"},
      {"join: then submits", with_dialog(join_form(0)), times(enter, 3), "Main | - | Join '10.0.0.2' '4000' 'pw'"},
      {"host: Enter on HostPort moves to Passphrase", with_dialog(host_form(0)), enter,
       "Main | NetForm host focus 1 '10.0.0.2' '7777' '4000' 'pw' | -"},
      {"host: then submits", with_dialog(host_form(0)), times(enter, 2), "Main | - | Host '7777' 'pw'"},
      {"join: Tab wraps after three", with_dialog(join_form(0)), times(tab, 3),
       "Main | NetForm join focus 0 '10.0.0.2' '7777' '4000' 'pw' | -"},
      {"host: Tab wraps after two", with_dialog(host_form(0)), times(tab, 3),
       "Main | NetForm host focus 1 '10.0.0.2' '7777' '4000' 'pw' | -"},
      {"Tab with no form", with_dialog(Vn1NameEntry{"A"}), tab, "Main | NameEntry 'A' | -"},
  });
}

// Only the first field of the mode blocks a submit: the address when joining, the host port when
// hosting. An empty join port still goes out in the action, so whatever consumes a Join action has
// to cope with it.
TEST(AppFrontendVn1InputKeys, SubmitNeedsTheFirstField) {
  NetForm no_address = join_form(2);
  no_address.address.clear();
  NetForm no_port = join_form(2);
  no_port.join_port.clear();
  // Focus 1 is the last host field, so Enter tries to submit here instead of moving on.
  NetForm no_host_port = host_form(1);
  no_host_port.host_port.clear();
  run_rows({
      {"join without an address stays open", with_dialog(no_address), [](FrontendVn1& m) { submit_network_form(m); },
       "Main | NetForm join focus 2 '' '7777' '4000' 'pw' | -"},
      {"join without a port is handed over as typed", with_dialog(no_port),
       [](FrontendVn1& m) { submit_network_form(m); }, "Main | - | Join '10.0.0.2' '' 'pw'"},
      {"host without a port stays open", with_dialog(no_host_port), [](FrontendVn1& m) { frontend_vn1_enter(m); },
       "Main | NetForm host focus 1 '10.0.0.2' '' '4000' 'pw' | -"},
  });
}

// Each character typed in turn into the field, which starts empty.
struct TypedRow {
  // Selects both the dialog and the focused field, and doubles as the trace text; a name that the
  // test doesn't recognise would end up testing the address field.
  const char* field;
  std::u32string typed;
  std::string kept;
};

// Characters that don't fit a field are dropped one by one and typing goes on, so "1a2 " leaves
// "12" in a port. Names turn into upper case and keep spaces; the address and passphrase keep
// their case. The overlong rows type one character past the limit: 20 for a name, 40 for an
// address, 5 for a port and 24 for a passphrase.
TEST(AppFrontendVn1InputKeys, TypedTextRules) {
  const std::vector<TypedRow> rows = {
      {"name", U"ab1 !", "AB1 "},
      {"name", U"zZ9-_.?\u00e9\t", "ZZ9"},
      {"name", std::u32string(21, U'q'), std::string(20, 'Q')},
      {"address", U"[::1]:x?!_", "[::1]:x"},
      {"address", U"Host-9.example", "Host-9.example"},
      {"address", std::u32string(41, U'a'), std::string(40, 'a')},
      {"host port", U"123456", "12345"},
      {"host port", U"1a2 ", "12"},
      {"join port", U"9:9", "99"},
      {"passphrase", U"[:?-_.!aZ0", "?-_.!aZ0"},
      {"passphrase", U"pass word\u00df", "password"},
      {"passphrase", std::u32string(25, U'x'), std::string(24, 'x')},
  };
  for (const TypedRow& row : rows) {
    SCOPED_TRACE(row.field);
    FrontendVn1 menu;
    const std::string field = row.field;
    if (field == "name") {
      menu.dialog = Vn1NameEntry{};
    } else {
      NetForm form;
      form.host_mode = field == "host port";
      // The passphrase rows use join mode, where it is field 2. The address and the host port both
      // fall through to 0, being the first field of their modes.
      form.focus = field == "join port" ? 1 : field == "passphrase" ? 2 : 0;
      menu.dialog = form;
    }
    for (char32_t c : row.typed) frontend_vn1_type_char(menu, c);
    // The dialog is an optional around a variant, hence the dereference before taking the address.
    // It must still be open after the typing.
    if (const auto* name = std::get_if<Vn1NameEntry>(&*menu.dialog)) {
      EXPECT_EQ(name->text, row.kept);
    } else {
      const NetForm& form = std::get<NetForm>(*menu.dialog);
      // Turns the focus index into a field through the list for the current mode, the same index
      // meaning different fields: focus 1 is the join port when joining but the passphrase when
      // hosting.
      EXPECT_EQ(net_field_text(form, net_form_fields(form.host_mode)[form.focus]), row.kept);
    }
  }
}

TEST(AppFrontendVn1InputKeys, BackspaceAndKeysOutsideTheTexts) {
  const auto backspace = [](FrontendVn1& m) { frontend_vn1_backspace(m); };
  const auto type = [](char32_t c) { return [c](FrontendVn1& m) { frontend_vn1_type_char(m, c); }; };
  NetForm empty_passphrase = join_form(2);
  empty_passphrase.passphrase.clear();
  // Texts brought in from a save or the preferences may hold characters beyond ASCII.
  NetForm wide_passphrase = join_form(2);
  wide_passphrase.passphrase = "pw\u00df";
  run_rows({
      {"the name loses its last character", with_dialog(Vn1NameEntry{"KAZ"}), backspace, "Main | NameEntry 'KA' | -"},
      {"a name from a save loses a wide last character whole", with_dialog(Vn1NameEntry{"KA\uFFFD"}), backspace,
       "Main | NameEntry 'KA' | -"},
      {"a passphrase from the preferences loses a wide last character whole", with_dialog(wide_passphrase),
       backspace, "Main | NetForm join focus 2 '10.0.0.2' '7777' '4000' 'pw' | -"},
      {"the focused field loses its last character", with_dialog(join_form(1)), backspace,
       "Main | NetForm join focus 1 '10.0.0.2' '7777' '400' 'pw' | -"},
      {"an empty field stays empty", with_dialog(empty_passphrase), backspace,
       "Main | NetForm join focus 2 '10.0.0.2' '7777' '4000' '' | -"},
      {"no dialog", nullptr, backspace, "Main | - | -"},
      {"a message takes no Backspace", with_dialog(Vn1Message{"x"}), backspace, "Main | Message 'x' | -"},
      {"no dialog takes no character", nullptr, type(U'a'), "Main | - | -"},
      {"a question takes no character", with_dialog(Vn1QuitConfirm{}), type(U'a'), "Main | QuitConfirm | -"},
  });
}

// Leaves the first member empty, so the logical key and its text decide what happens. The keypad
// Enter row fills that member itself, because its logical key is merely "other".
render::KeyInput key_of(render::LogicalKey logical, std::string text = "") {
  return render::KeyInput{std::nullopt, logical, std::move(text), true, false};
}

TEST(AppFrontendVn1InputKeys, KeyPresses) {
  const auto press = [](render::KeyInput k) { return [k](FrontendVn1& m) { frontend_vn1_key(m, k); }; };
  using render::LogicalKey;
  run_rows({
      {"Space types a space", with_dialog(Vn1NameEntry{"A"}), press(key_of(LogicalKey::space, " ")),
       "Main | NameEntry 'A ' | -"},
      {"every character of a key's text", with_dialog(Vn1NameEntry{""}), press(key_of(LogicalKey::character, "k\u00e9z")),
       "Main | NameEntry 'KZ' | -"},
      {"Backspace", with_dialog(Vn1NameEntry{"AB"}), press(key_of(LogicalKey::backspace)), "Main | NameEntry 'A' | -"},
      {"Tab", with_dialog(join_form(0)), press(key_of(LogicalKey::tab)),
       "Main | NetForm join focus 1 '10.0.0.2' '7777' '4000' 'pw' | -"},
      {"Enter", with_dialog(Vn1QuitConfirm{}), press(key_of(LogicalKey::enter)), "Main | - | Quit"},
      {"keypad Enter", with_dialog(Vn1QuitConfirm{}),
       press(render::KeyInput{render::key::keypad_enter, LogicalKey::other, "", true, false}), "Main | - | Quit"},
      {"no text dialog: characters are ignored", with_dialog(Vn1Message{"m"}),
       press(key_of(LogicalKey::character, "a")), "Main | Message 'm' | -"},
  });
}

// Only the first recent entry is used, and its presence selects join mode; an empty list opens the
// form in host mode. The entry is split at its last colon when digits follow it, so a bracketed
// address keeps its inner colons. With "40a0" or nothing after the colon, the whole entry becomes
// the address and the passed join port stays.
TEST(AppFrontendVn1InputForm, OpenedFromThePreferences) {
  struct FormRow {
    std::vector<std::string> recent;
    std::string form;
  };
  const std::vector<FormRow> rows = {
      {{"example.org:4000", "other:1"}, "NetForm join focus 0 'example.org' '7000' '4000' 'pw'"},
      {{"host:40a0"}, "NetForm join focus 0 'host:40a0' '7000' '7777' 'pw'"},
      {{"[::1]:5000"}, "NetForm join focus 0 '[::1]' '7000' '5000' 'pw'"},
      {{"bare:"}, "NetForm join focus 0 'bare:' '7000' '7777' 'pw'"},
      {{}, "NetForm host focus 0 '' '7000' '7777' 'pw'"},
  };
  for (const FormRow& row : rows) {
    FrontendVn1 menu;
    menu.dialog = Vn1Message{"replaced"};
    // The arguments are the host port, then the fallback join port. Here '7777' is the join port,
    // unlike in join_form, where it is the host port.
    open_network_form_vn1(menu, row.recent, "7000", "7777", "pw");
    EXPECT_EQ(ruv::test::vn1_dialog_text(menu.dialog), row.form);
  }
}


// The window's events reach the first game's menu only on its main menu, without a lobby, under a
// first-game campaign; without a loaded menu Esc ends the program.
TEST(AppFrontendVn1InputRouting, WindowEventsReachTheMenu) {
  using render::LogicalKey;
  using Event = render::WindowEvent;
  const auto key = [](LogicalKey logical, std::string text = "") -> Event {
    return render::KeyInput{std::nullopt, logical, std::move(text), true, false};
  };
  // A button event carries no position, so the cursor move has to come first. The release is sent
  // too, which shows that it doesn't act as a second click on the dialog just opened.
  const auto click = [](float x, float y, render::MouseButton button = render::MouseButton::left) {
    return std::vector<Event>{render::CursorMoved{x, y}, render::MouseInput{true, button},
                              render::MouseInput{false, button}};
  };
  // The point lies on region 2, which opens the name entry holding 'VASKEL'; the characters typed
  // afterwards are appended to that.
  const std::vector<Event> name_entry = click(20.5f, 5.5f);
  // Takes the first list by value, so the shared name_entry sequence stays unchanged.
  const auto then = [](std::vector<Event> a, const std::vector<Event>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct RouteRow {
    const char* name;
    std::function<void(App&)> setup;
    std::vector<Event> events;
    std::string state;  // "none" without a menu
    bool exit = false;
  };
  const std::vector<RouteRow> rows = {
      {"a left click on region 4", nullptr, click(40.5f, 5.5f), "Main | QuitConfirm | -"},
      {"then Enter", nullptr, then(click(40.5f, 5.5f), {key(LogicalKey::enter)}), "Main | - | Quit"},
      {"a right click does nothing", nullptr, click(40.5f, 5.5f, render::MouseButton::right), "Main | - | -"},
      {"Esc on Main asks to quit", nullptr, {key(LogicalKey::escape)}, "Main | QuitConfirm | -"},
      {"typing into the name", nullptr,
       then(name_entry, {key(LogicalKey::character, "x"), key(LogicalKey::space, " "), key(LogicalKey::character, "1"),
                         key(LogicalKey::backspace)}),
       "Main | NameEntry 'VASKELX ' | -"},
      {"Tab in the form", [](App& app) { app.frontend_vn1->dialog = join_form(); }, {key(LogicalKey::tab)},
       "Main | NetForm join focus 1 '10.0.0.2' '7777' '4000' 'pw' | -"},
      {"characters outside a text dialog", nullptr, {key(LogicalKey::character, "a")}, "Main | - | -"},
      {"no menu: Esc ends the program", [](App& app) { app.frontend_vn1.reset(); }, {key(LogicalKey::escape)}, "none",
       true},
      {"a lobby takes the clicks", [](App& app) { app.lobby.emplace(std::make_unique<LobbyVn1>(), NetClient{}); }, click(40.5f, 5.5f), "Main | - | -"},
      {"a second-game campaign takes the clicks",
       [](App& app) {
         // The game and the record are switched together so that the campaign stays consistent.
         app.campaign->game = ruv::sim::GameId::vn2;
         app.campaign->record = new_campaign_record(ruv::sim::GameId::vn2);
       },
       click(40.5f, 5.5f), "Main | - | -"},
      {"keys under the options menu stay there",
       [](App& app) {
         app.frontend_vn1->dialog = Vn1NameEntry{"A"};
         app.options_menu.emplace();
       },
       {key(LogicalKey::character, "q")}, "Main | NameEntry 'A' | -"},
  };
  for (const RouteRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Declared before the app, so it is destroyed after it.
    ruv::test::PortLog log;
    App app = ruv::test::test_app(log);
    // A window of the frame's own size keeps scale 1 and no offset, so the click coordinates above
    // are frame pixels. The cast relies on test_app supplying a FakeWindow.
    static_cast<ruv::test::FakeWindow&>(*app.window).size = {320, 200};
    app.screen = Screen::main_menu;
    app.campaign.emplace();
    app.campaign->record = new_campaign_record(ruv::sim::GameId::vn1);
    app.frontend_vn1 = region_menu();
    // Runs after the defaults that let events reach the menu, so a row can take away or override a
    // single condition, such as the menu itself.
    if (row.setup) row.setup(app);
    EventLoop loop;
    // All events of a row go to the same app and loop in order, since later ones depend on the
    // dialog opened by earlier ones.
    for (const Event& event : row.events) app_window_event(app, loop, event);
    // The menu is tested before it is dereferenced, because one row removes it.
    EXPECT_EQ(app.frontend_vn1 ? state_of(*app.frontend_vn1) : "none", row.state);
    // Confirming the quit question leaves a Quit action in the menu and doesn't request the exit
    // during event handling; Esc without a menu requests it directly.
    EXPECT_EQ(loop.exit_requested, row.exit);
  }
}

}  // namespace

}  // namespace frontend_vn1_input_test
