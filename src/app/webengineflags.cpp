#include "webengineflags.h"

namespace startup {

namespace {

void addSwitch(QByteArray& flags, const QByteArray& option)
{
    flags += flags.isEmpty() ? "" : " ";
    flags += option;
}

// The web views show only the program's own pages: one renderer process
// serves them all instead of one each.
void shareRendererProcess(QByteArray& flags)
{
    if (!flags.contains("--renderer-process-limit"))
        addSwitch(flags, "--renderer-process-limit=1");
}

// The engine keeps the pages' script sources as read. It would otherwise
// compress the editor page's large script on a worker a second or so after
// every render (and expand it again for the next), a quarter of a second of
// a core each time, to save a few megabytes.
void keepPageSourcesWhole(QByteArray& flags)
{
    const QByteArray feature = "CompressParkableStrings";
    if (flags.contains(feature))
        return;
    const QByteArray option = "--disable-features=";
    const int at = flags.indexOf(option);
    if (at >= 0)
        flags.insert(at + option.size(), feature + ',');
    else
        addSwitch(flags, option + feature);
}

// The script engine's own switches, one switch for all (quoted, as the
// engine reads its environment); script flags from the environment stand
// alone.
// - The pages may be asked to have the script engine collect what their
//   renders replaced (see PageCollector): they are the program's own, and
//   nothing else runs in the engine. That collection is the only one an idle
//   page needs: the engine's own memory reducer would otherwise mark the
//   whole heap again some eight seconds after every render or collection, a
//   tenth of a second of a core or more each time, to give back what the
//   collector already gave.
// - The chemistry module (some 7 MB of WebAssembly) runs as its first,
//   quick compile gives it. The engine would otherwise compile all of it
//   again, optimised, on every core for some ten seconds after the first
//   structure, and keep both codes for a while: about 14 CPU-seconds and
//   140 MB more, for drawings that took no less time with the optimised
//   code.
void setScriptFlags(QByteArray& flags)
{
    if (!flags.contains("--js-flags"))
        addSwitch(flags, "--js-flags=\"--expose-gc --no-memory-reducer --no-wasm-tier-up\"");
}

} // namespace

QByteArray withOwnPageFlags(QByteArray flags)
{
    flags = flags.trimmed();
    shareRendererProcess(flags);
    keepPageSourcesWhole(flags);
    setScriptFlags(flags);
    return flags;
}

} // namespace startup
