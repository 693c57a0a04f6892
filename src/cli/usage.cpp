/*
 * Holds the command line's help as a single constant; there is no logic here. The text repeats by
 * hand what other code decides: the subcommand words matched in main, the options registered in
 * RunCommand and RestoreCommand, the conversion keys from StandardConversions and the statuses
 * from RunExitStatus. Nothing checks that they agree, so a change to one of those needs the same
 * change here. A conversion added to the table, for example, would at once be accepted by --only
 * and yet be absent from this list.
 */
#include "cli/commands.h"

namespace hv::cli {

// The raw string ends only at a closing parenthesis followed by usage and a quote, so quotes and
// parentheses can stand in the text without escapes. Whatever is typed between the delimiters is
// part of the help, line breaks and leading spaces included. That is why the text starts right
// behind the opening parenthesis, where a line break would print as a blank first line, and why
// the closing delimiter has a line of its own, which ends the help with a line break. Backslashes
// would show as they are, and columns have to be aligned with spaces.
const char* const kUsage = R"usage(Usage:
  hvconvert [OPTIONS] DATA_DIR
  hvconvert verify [--only LIST] [--json] DATA_DIR
  hvconvert dump [--codepage N] [--contents] FILE
  hvconvert check [--quiet] FILE.fs
  hvconvert restore [--dry-run] [--force] [--json] DATA_DIR
  hvconvert --help | --version

Converts the data of Halvorne 1.1 in DATA_DIR into the files Halvorne 1.2 reads,
writing them beside the old ones:
  favorites    Fave.fav                          -> FavoriteFiles.xml
  proofreader  Dictionary.cds and Replacement.cds -> CodeProofreader.xml
  codelib      CodeDB.cds                        -> CodeLibrarian.fs (extended if present)

Options:
  --only LIST   comma-separated subset of favorites,proofreader,codelib (default: all);
                the conversions always run in the order above
  --verbose     list every snippet the snippet-library conversion skipped
  --json        print the report as one JSON document on standard output instead
  --dry-run     convert everything but put no output in place: the data directory
                stays as it was, and the report says what a real run would write
  --verify      read back what the run wrote and compare it with the inputs, as
                verify does; a difference fails the run
  -q, --quiet   print nothing on standard output (warnings and errors still go to
                standard error) and no progress line
  -h, --help    print this text
  --version     print the version
Options take their value as "--only LIST" or "--only=LIST"; "--" ends the options.

Each conversion reports on standard output what it wrote (its counts, the file it
replaced and the backup kept) or why it wrote nothing, a line each, before the
completion message. A problem a conversion handles itself is printed as
"hvconvert: warning: TEXT" or "hvconvert: error: TEXT" on standard error and the run
goes on; a failure that stops the run is printed as "hvconvert: error: TEXT". A
conversion that runs longer than a few seconds shows how far it is on a terminal.

Ctrl-C (or SIGTERM) stops the run cleanly: the output being written is dropped, those
already in place stay, and a line says which were written.

Tools:
  verify DATA_DIR  reads each output back (the XML files with the system's parser,
                the library through the storage) and compares it item by item with
                its input: a line per conversion, then each difference (at most 100,
                with the total); --only as above; --json prints one JSON document. It
                writes nothing; 0 when all is equal, 1 for a difference or a file that
                cannot be read
  dump FILE     prints FILE as JSON: a client-dataset table (.cds, binary or XML), a
                structured storage (.fs) or a favorites stream (Fave.fav); the kind
                is recognised by the content. --codepage N decodes 8-bit strings with
                code page N (default 1252); --contents prints storage file
                contents as text instead of their SHA-256
  check FILE.fs verifies a structured storage file: prints "FILE: sound (N folders,
                M files)" (not with --quiet) or each problem; it only reads

Each output is written to a new file and put in place whole; every version it
replaces is kept as NAME.~N~.bak, and an output that would get the same bytes again
is left alone. A failure, a crash or an interrupt leaves every output whole.

Undoing a run:
  restore DATA_DIR
                undoes the newest run recorded in hvconvert-history.json: puts back
                the versions it replaced, keeping the ones there now as backups;
                again, the run before. It refuses an output changed since the run
                unless --force; --dry-run only says what it would do; --json prints
                the result as JSON

Exit status: 0 when the run completed (or the tool succeeded); 1 when a conversion
failed or could not write its output, or DATA_DIR holds none of the files of
Halvorne 1.1 (or the checked file has problems, or restore found an output changed
since the run or failed, or verify found a difference); 2 for bad usage, a missing directory
or a file given as DATA_DIR; 130 or 143 after Ctrl-C or SIGTERM.

Environment:
  HVCONVERT_CODEPAGE=N  the ANSI code page of the 8-bit data (default: from the locale;
                        on Windows the system's code page is always used)
)usage";

}  // namespace hv::cli
