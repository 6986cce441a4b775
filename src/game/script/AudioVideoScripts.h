// Music, speech and sound actions and the video settings page's resolution list.
#pragma once

// Puts the audio and video actions' handlers on their records.
void RegisterAudioVideoScriptHandlers();
