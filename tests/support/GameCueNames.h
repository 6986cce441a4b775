// The game's sound cues by number: music 0-22, effects 23-95, the hosts' lines 96-127, and the names of
// the two markers a music stream loops between (128, 129). A cue's key is the name hash of its name.
#pragma once

#include <cstddef>

constexpr size_t kGameCueCount = 130;

inline const char* const kGameCueNames[kGameCueCount] = {
    "alphabet_action_music", "brain_fighter_music", "brain_run_music", "comic_music", "greek_music",
    "hare_and_tortoise_music", "iq_test_exam_music", "iq_test_results_music", "iq_test_review_music",
    "jungle_japes_music", "lineup_music", "lobby_music", "brick_music", "medieval_music",
    "modern_gallery_music", "night_gallery_music", "old_museum_music", "organ_mp_results_music",
    "organ_results_music", "pirates_music", "sums_music", "theatre_music", "zoocapers_music", "zoocapers",
    "zoocapers", "zoocapers", "turbine", "windmill", "action_attack", "action_defense", "action_superattack",
    "bomb", "obscure_panels", "player_defeated", "shield", "steal", "superbombx2", "superbombx4", "CYMBALS",
    "DRUM", "GUITAR", "HARMONICA", "MARACAS", "PIANO", "TRIANGLE", "TRUMPET", "female_scream", "rocket",
    "ufo", "answer_bounce", "answer_correct", "answer_highlight", "answer_incorrect", "answer_out_of_time",
    "answer_select", "button_highlight", "button_select", "clock", "correct_crowd", "crowd_cheering",
    "doors_close", "doors_open", "keyboard", "keypad_select", "menu_appear", "menu_back", "new_leader",
    "one_star", "organ_clock", "papers", "results_stick", "star", "stars_intro", "target_score_reached",
    "three_stars", "three_two_one_go", "two_stars", "eating_paper", "Lift Woosh", "Machine Wake Up",
    "Processing Answers", "spit_out_certificate", "Stamp", "lower", "statue_raise", "answer_circle_1",
    "page_turn", "result_flash", "alligator", "ball", "elephant", "lion", "monkey", "panda", "snake",
    "volcano", "F2", "F85", "F86", "F87", "F91", "M35", "M36", "M37", "M38", "M39", "M40", "M41", "M42",
    "M43", "M44", "M45", "M46", "M47", "M48", "M49", "M50", "M51", "M52", "M53", "M54", "M55", "M56", "M57",
    "M58", "M60", "M61", "M62", "loop_start", "loop_end",
};
