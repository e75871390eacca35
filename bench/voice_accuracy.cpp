// Word accuracy of on-device speech recognition on synthesised commands: each phrase is spoken by
// a speech synthesiser (flite or espeak-ng), converted by sox to 16 kHz mono 16-bit, fed from the
// file to the recogniser, and the transcript compared with the phrase (accuracy = 1 - word error
// rate, so it goes below 0 when the recogniser adds words).
//
//   voice_accuracy [--tts flite|espeak-ng] [--voice slt] [--pad 0.3] ["phrase" ...]
#include "services/FileAudioSource.h"
#include "services/PocketSphinxRecognizer.h"
#include "services/SpeechRecognitionRequest.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <future>

namespace {

// This is the Levenshtein distance over words, kept in one rolling row: after outer step i, row[j]
// is the edit count between the first i reference words and the first j heard words. For example,
// ref "run the tests" against hyp "run tests" gives 1. An empty hyp gives ref.size(), and an empty
// ref gives hyp.size().
int wordErrors(const QStringList& ref, const QStringList& hyp) {
    QList<int> row(hyp.size() + 1);
    for (int j = 0; j <= hyp.size(); ++j) row[j] = j;
    for (int i = 1; i <= ref.size(); ++i) {
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= hyp.size(); ++j) {
            const int up = row[j];
            // The three terms are a deletion (the value from the row above), an insertion (the
            // value to the left) and a substitution or match (the old row[j-1], kept in diagonal).
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[hyp.size()];
}

// This returns false when the program cannot start, runs longer than 60 s, or exits with a nonzero
// code.
bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString tts = "flite", voice, pad = "0.3";
    QStringList phrases;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        // Every flag takes the next argument; anything else is a phrase, including a trailing flag
        // that has no value.
        if (args[i] == "--tts" && i + 1 < args.size()) tts = args[++i];
        else if (args[i] == "--voice" && i + 1 < args.size()) voice = args[++i];
        else if (args[i] == "--pad" && i + 1 < args.size()) pad = args[++i];
        else phrases << args[i];
    }
    if (phrases.isEmpty()) {
        phrases = {"list the files", "run the tests", "show me the git status", "open the read me file",
                   "fix the failing build", "commit the changes", "what does this function do",
                   "delete the temporary directory"};
    }
    PocketSphinxRecognizer recognizer;
    if (!recognizer.isAvailable()) {
        std::fprintf(stderr, "the en-us speech model is not installed\n");
        return 1;
    }
    // Any synthesiser other than "flite" takes the espeak-ng path below and gets "en-us" as its
    // default voice.
    if (voice.isEmpty()) voice = tts == "flite" ? "slt" : "en-us";
    QTemporaryDir dir;
    int words = 0, errors = 0;
    for (int n = 0; n < phrases.size(); ++n) {
        const QString raw = dir.filePath(QString("raw%1.wav").arg(n));
        const QString wav = dir.filePath(QString("pcm%1.wav").arg(n));
        const bool spoken = tts == "flite" ? run("flite", {"-voice", voice, "-t", phrases[n], "-o", raw})
                                           : run("espeak-ng", {"-v", voice, "-w", raw, phrases[n]});
        if (!spoken ||
            !run("sox", {raw, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", wav, "pad", pad, pad})) {
            std::fprintf(stderr, "%s or sox failed\n", qPrintable(tts));
            return 1;
        }
        auto request = std::make_shared<SpeechRecognitionRequest>();
        std::promise<QString> done;
        auto task = recognizer.recognitionTask(request, [&](const std::optional<SpeechRecognitionResult>& r,
                                                            const std::optional<QString>& error) {
            // A recognition error becomes "<message>", so its words are scored as errors against
            // the phrase. Partial, non-final results are ignored, and get() below blocks until a
            // value is set.
            if (error) done.set_value("<" + *error + ">");
            else if (r && r->isFinal) done.set_value(r->formattedText);
        });
        FileAudioSource(wav).start([&](const QByteArray& pcm) { request->append(pcm); });
        request->endAudio();
        const QString heard = done.get_future().get();
        const QStringList ref = phrases[n].split(' ', Qt::SkipEmptyParts);
        // Words are compared exactly, so a difference in case or punctuation counts as a
        // substitution.
        const int e = wordErrors(ref, heard.split(' ', Qt::SkipEmptyParts));
        words += int(ref.size());
        errors += e;
        std::printf("%-34s -> %-40s %d/%d errors\n", qPrintable(phrases[n]), qPrintable(heard), e, int(ref.size()));
    }
    // For example, 3 errors in 20 words prints 85.0%. Insertions can push errors above words, and
    // the figure then goes below zero.
    std::printf("word accuracy: %.1f%% (%d errors in %d words)\n", 100.0 * (words - errors) / words, errors, words);
    return 0;
}
