#pragma once
// The screen machine's transitions: each moves the App from one screen to another by a fixed
// sequence of steps over its members (later steps read what earlier ones set), and copes with
// every optional part missing (audio, renderer, window, a screen that cannot load). Also the
// frame loop's pieces that lead into them: the continuations of a movie playlist and of the
// statistics screen, the title playlist and the switch run when a finished level's delay is over.
#include <cstdint>
#include <optional>
#include <vector>

#include "app/play/app.hpp"

namespace ruv::app {

// Tears the level being played down (none afterwards) and leaves the screen, the campaign, netplay
// and the front ends to the caller; the level's UI atlas becomes the App's front-end atlas. With
// no level it does nothing at all.
void end_session(App& app);

// Ends the session and shows the current game's main menu, loading its front end once per run.
void enter_main_menu(App& app);

// Ends this player's part of a netplay game: the session ends, handing back the client while the
// connection is usable; without a client the in-program server stops.
std::optional<NetClient> end_net_session(App& app);

// Leaves a netplay game or a session for the front end: puts back the local session rules, the
// local seat 0 and the parked campaign, enters the main menu and, with a client, its lobby.
void return_to_menu(App& app, std::optional<NetClient> client);

// When the server this program hosts for the running netplay game has failed, the game ends:
// "the hosted server failed: {why}" is reported (standard error and the menu's message) and the
// player returns to the menu; a game started from the command line, with no menu to return to,
// prints "error: net: {that}" and ends the program with exit code 1.
void end_game_if_hosted_server_failed(App& app, EventLoop& loop);

// The in-game menu's "Leave", once confirmed: to the world map (second-game campaign), the main
// menu (other campaigns) or out of the program (no campaign); a netplay game ends for this player.
void leave_game(App& app, EventLoop& loop);

// The music of the front end on screen: "csetup" under the first game's, else "vn2-menu".
const char* menu_track(const App& app);
// Starts the music of the front end on screen, looping, when music is on and audio is open.
void menu_music(App& app);

// Opens the audio output for the level being played, or for the front end on screen, when none is open.
void open_audio_if_closed(App& app);

// Opens the audio system with the bundle of the front end on screen (the second game's with no
// campaign), without a level.
void open_front_end_audio(App& app);

// The second game's cut-scene due after the level; each is offered once per program run.
std::optional<MovieRequest> cutscene_after_level(App& app, uint32_t level);

// Shows the pending statistics of the level just ended, or runs the continuation at once when
// there are none, the screen is switched off or its art cannot load.
void enter_stats_screen(App& app, AfterStats after, EventLoop& loop);

// Opens the in-game menu (the slot panel in play, the options menu on other screens) and pauses,
// or closes it and resumes; in a netplay game play runs on under the menu.
void toggle_options_menu(App& app);

// The continuations, run when a playlist or the statistics screen ends or cannot show.
void run_after_movie(App& app, AfterMovie after, EventLoop& loop);
void run_after_stats(App& app, AfterStats after, EventLoop& loop);

// The playlist shown when a campaign's main menu first comes up.
std::vector<MovieRequest> title_playlist(const App& app);
// On a main-menu frame with the title due: clears the flag and plays the title playlist.
void play_title_if_due(App& app, EventLoop& loop);

// The first game's won-level movie: "levelw2" when the wall clock's nanosecond part is odd, else
// (and before the epoch) "levelw1".
MovieRequest level_won_movie(const App& app);

// The end of a finished level, once its delay has run out: stops the delay and goes on by the
// netplay game, the campaign's pending outcome (set back to none) or, without a campaign, to the
// statistics and the end of the program.
void run_level_end(App& app, EventLoop& loop);

}  // namespace ruv::app
