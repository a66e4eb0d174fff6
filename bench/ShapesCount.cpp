// How much of the lines a scan keeps the net by shape masks: reads scan
// results (the JSON of vemra-scan-folder, say of an earlier build) and counts,
// over the context lines of the candidates found in text, the tokens that
// hold a mask already and those that secretShapes::masked would mask besides.
// A mask already there counts as one token.
//
//   vemra-bench-shapes [--show] <scan.json>...     (--show: print each token masked)
#include "core/scan/nets/SecretShapes.h"
#include "core/scan/results/ScanCandidate.h"

#include <QFile>
#include <QRegularExpression>

#include <cstdio>
#include <string_view>

using namespace vemra;

int main(int argc, char** argv)
{
    const bool show = argc > 1 && std::string_view(argv[1]) == "--show";
    if (argc < 2 + show) {
        std::fprintf(stderr, "usage: vemra-bench-shapes [--show] <scan.json>...\n");
        return 64;
    }
    for (int i = 1 + show; i < argc; ++i) {
        QFile file(QString::fromLocal8Bit(argv[i]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        const ScanResult result = ScanResult::fromJsonBytes(file.readAll());
        long long tokens = 0, masked = 0, already = 0, candidates = 0;
        for (const ScanCandidate& c : result.candidates) {
            if (!c.line()) continue;
            ++candidates;
            for (QString line : c.context().split(u'\n')) {
                // Each mask as one bullet, so that its count is no token.
                const auto masks = secretShapes::masksIn(line);
                for (auto m = masks.rbegin(); m != masks.rend(); ++m) line.replace(m->first, m->second - m->first, QChar(0x2022));
                for (const QString& token : line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
                    ++tokens;
                    if (token.contains(QChar(0x2022))) {
                        ++already;
                        continue;
                    }
                    const QString kept = secretShapes::masked(token);
                    if (kept == token) continue;
                    ++masked;
                    if (show) std::printf("    %s -> %s\n", qPrintable(token), qPrintable(kept));
                }
            }
        }
        const auto share = [&](long long n) { return tokens ? 100.0 * double(n) / double(tokens) : 0.0; };
        std::printf("%s: %lld candidates, %lld context tokens, %lld masked already (%.1f%%), %lld more by shape (%.1f%%): %.1f%% masked\n",
                    argv[i], candidates, tokens, already, share(already), masked, share(masked), share(already + masked));
    }
    return 0;
}
