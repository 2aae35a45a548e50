#pragma once

#include "jobs/job_list_model.h"
#include "platform/ui_seam.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace telvanto {

// Where the voice player may be.
struct PlayerPlaces {
    QString installDir;  // the player's own install folder, from its per-user store
    QString fixedDir;    // the folder a standard installation uses
    QString dataDir;     // the data folder (the current directory)
    QString programDir;  // this program's folder
};

// The player command for `file`: the first player found, or an empty
// program when the desktop's default application should open the file.
struct PlayerCommand {
    QString program;
    QStringList args;
};
PlayerCommand ChoosePlayer(const QString& file, const PlayerPlaces& places);

// "Play voice file": copies the selected local job to "Voice/" and plays the
// copy (the type-folder file when the copy fails).
// Where the player is looked for on this machine: its own per-user store,
// the standard installation folder, the data folder and `programDir`.
PlayerPlaces StandardPlayerPlaces(const QString& programDir);

// A copy of the help page shipped at `source` (a resource) in the user's
// cache, where the desktop's browser can open it; its path, or "" on failure.
QString PlaceHelpPage(const QString& source);

// `builtIn`, when given, plays a file that no dictation player takes (where
// the desktop's default application would otherwise open it).
void PlayVoiceFile(const JobListModel& local, const PlayerPlaces& places, Dialogs& dialogs,
                   Shell& shell,
                   const std::function<void(const QString& file, const JobRow& job)>& builtIn = {});

// "Show in folder": asks the file manager to show the selected job's file.
void ShowInFolder(const JobListModel& local, const QString& dataFolder, Dialogs& dialogs,
                  Shell& shell);

// Find and find next over the local list; the word is kept for the run.
class JobFinder {
public:
    // `next` false: always asks for a word; true: asks only when none was given yet.
    void Run(JobListModel& list, Dialogs& dialogs, bool next);
    const QString& Word() const { return m_word; }
    int Count() const { return m_count; }
    // The row scrolled to, for the window to show (-1 none).
    int Current() const { return m_current; }

private:
    QString m_word;
    int m_count = 0;
    int m_current = -1;
};

}  // namespace telvanto
