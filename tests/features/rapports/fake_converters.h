#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "features/rapports/pdf_conversion.h"

// Stand-ins for the browser and the office converter, as shell scripts in a
// folder of their own. What they do is steered by files beside them, and they
// leave a trace of what they were given:
//   size      bytes of the whole PDF the browser writes (one-shot) or returns (pipe)
//   pdf       present: the file the browser writes or returns as its PDF instead
//   exit      exit code
//   hang      present: the browser stops answering (one-shot: sleeps in a child process)
//   office_hang  present: the office converter sleeps
//   office_out   present: the bytes the office converter writes instead of its PDF
//   args.txt  arguments of the last run, one a line
//   page.html copy of the HTML the program was given
//   child.pid pid of the sleeping child of a hung one-shot browser
//   launches  one line per start of the pipe browser
class FakeConverters {
  // Shell: a whole one-page PDF of exactly $1 bytes, its cross-reference table pointing
  // at its objects, padded in a comment; only its first $1 bytes when that is too few.
  static constexpr const char* kMakePdf = R"SH(make_pdf() {
  export LC_ALL=C
  local want=$1 padding=0 h o1 o2 o3 x1 x2 x3 xref tail total
  o1=$'1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n'
  o2=$'2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n'
  o3=$'3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>endobj\n'
  # The padding moves the cross-reference table, whose offset may take more digits.
  for pass in 1 2 3; do
    h=$'%PDF-1.4\n%'"$(head -c "$padding" /dev/zero | tr '\0' 'x')"$'\n'
    x1=${#h}; x2=$((x1 + ${#o1})); x3=$((x2 + ${#o2})); xref=$((x3 + ${#o3}))
    tail=$(printf 'xref\n0 4\n0000000000 65535 f \n%010d 00000 n \n%010d 00000 n \n%010d 00000 n \ntrailer<</Size 4/Root 1 0 R>>\nstartxref\n%d\n%%%%EOF\n' $x1 $x2 $x3 $xref; echo x)
    tail=${tail%x}
    total=$((xref + ${#tail}))
    [ "$total" -eq "$want" ] && break
    [ "$padding" -eq 0 ] && [ "$want" -lt "$total" ] && break
    padding=$((padding + want - total))
  done
  printf '%s%s%s%s%s' "$h" "$o1" "$o2" "$o3" "$tail" | head -c "$want"
}
)SH";

 public:
  FakeConverters() {
    write("size", "2000");
    write("exit", "0");
    script("browser", QByteArray(R"SH(#!/bin/bash
dir=$(dirname "$0")
)SH") + kMakePdf + R"SH(printf '%s\n' "$@" > "$dir/args.txt"
out=""; page=""
for a in "$@"; do
  case "$a" in
    --print-to-pdf=*) out="${a#--print-to-pdf=}" ;;
    file://*) page="${a#file://}" ;;
  esac
done
[ -n "$page" ] && cp "$page" "$dir/page.html"
if [ -f "$dir/hang" ]; then
  sleep 600 &
  echo $! > "$dir/child.pid"
  wait
fi
size=$(cat "$dir/size")
if [ -n "$out" ] && [ -f "$dir/pdf" ]; then
  cp "$dir/pdf" "$out"
elif [ -n "$out" ] && [ "$size" -gt 0 ]; then
  make_pdf "$size" > "$out"
fi
exit $(cat "$dir/exit")
)SH");
    // Speaks just enough of the DevTools pipe protocol (NUL-separated JSON on
    // fds 3 and 4) for a print: each command gets an answer with the fields
    // its caller reads, and a navigation is followed by its load event.
    script("pipe_browser", QByteArray(R"SH(#!/bin/bash
dir=$(dirname "$0")
)SH") + kMakePdf + R"SH(printf '%s\n' "$@" > "$dir/args.txt"
echo $$ >> "$dir/launches"
id_re='^\{"id":([0-9]+),'; method_re='"method":"([^"]*)"'; session_re='"sessionId":"([^"]*)"'
url_re='"url":"file://([^"]*)"'
while IFS= read -r -d '' msg <&3; do
  id=""; method=""; session=""
  [[ $msg =~ $id_re ]] && id=${BASH_REMATCH[1]}
  [[ $msg =~ $method_re ]] && method=${BASH_REMATCH[1]}
  [[ $msg =~ $session_re ]] && session=${BASH_REMATCH[1]}
  case "$method" in
    Target.createTarget) printf '{"id":%s,"result":{"targetId":"T%s"}}\0' "$id" "$id" >&4 ;;
    Target.attachToTarget) printf '{"id":%s,"result":{"sessionId":"S%s"}}\0' "$id" "$id" >&4 ;;
    Page.navigate)
      [[ $msg =~ $url_re ]] && cp "${BASH_REMATCH[1]}" "$dir/page.html"
      printf '{"method":"Page.lifecycleEvent","sessionId":"%s","params":{"name":"load","loaderId":"L%s"}}\0' \
        "$session" "$id" >&4
      printf '{"id":%s,"sessionId":"%s","result":{"frameId":"F","loaderId":"L%s"}}\0' "$id" "$session" "$id" >&4 ;;
    Page.printToPDF)
      [ -f "$dir/hang" ] && continue
      if [ -f "$dir/pdf" ]; then data=$(base64 -w0 < "$dir/pdf"); else data=$(make_pdf "$(cat "$dir/size")" | base64 -w0); fi
      printf '{"id":%s,"sessionId":"%s","result":{"data":"%s"}}\0' "$id" "$session" "$data" >&4 ;;
    *) printf '{"id":%s,"result":{}}\0' "$id" >&4 ;;
  esac
done
)SH");
    script("soffice", R"SH(#!/bin/bash
dir=$(dirname "$0")
printf '%s\n' "$@" > "$dir/args.txt"
out=""; input=""; profile=""
while [ $# -gt 0 ]; do
  case "$1" in
    --outdir) out="$2"; shift ;;
    -env:UserInstallation=file://*) profile="${1#-env:UserInstallation=file://}" ;;
    -*) ;;
    *) input="$1" ;;
  esac
  shift
done
[ -d "$profile" ] || exit 77
cp "$input" "$dir/page.html"
[ -f "$dir/office_hang" ] && { sleep 600 & wait; }
base=$(basename "$input"); base="${base%.*}"
if [ -f "$dir/office_out" ]; then
  cp "$dir/office_out" "$out/$base.pdf"
else
  # A whole one-page PDF, its cross-reference table pointing at its objects.
  export LC_ALL=C
  h=$(printf '%%PDF-1.4\n%% office %s\n' "$base"; echo x); h=${h%x}
  o1=$'1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n'
  o2=$'2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n'
  o3=$'3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>endobj\n'
  x1=${#h}; x2=$((x1 + ${#o1})); x3=$((x2 + ${#o2})); xref=$((x3 + ${#o3}))
  { printf '%s%s%s%s' "$h" "$o1" "$o2" "$o3"
    printf 'xref\n0 4\n0000000000 65535 f \n%010d 00000 n \n%010d 00000 n \n%010d 00000 n \n' $x1 $x2 $x3
    printf 'trailer<</Size 4/Root 1 0 R>>\nstartxref\n%d\n%%%%EOF\n' $xref; } > "$out/$base.pdf"
fi
exit $(cat "$dir/exit")
)SH");
  }

  QString path(const QString& name) const { return dir_.filePath(name); }
  QString read(const QString& name) const {
    QFile file(path(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  void write(const QString& name, const QByteArray& content) {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
  }
  void remove(const QString& name) { QFile::remove(path(name)); }

  // A setup that finds only the programs asked for, with short limits.
  ConversionSetup setup(bool browser, bool office, bool pipe = false) const {
    ConversionSetup s;
    s.browsers = browser ? QStringList{path(pipe ? "pipe_browser" : "browser")} : QStringList{};
    s.offices = office ? QStringList{path("soffice")} : QStringList{};
    s.officeSearchPath = QStringList{dir_.filePath("nowhere")};
    s.keepBrowser = pipe;
    s.browserLimit = std::chrono::seconds(20);
    s.officeLimit = std::chrono::seconds(20);
    s.browserIdle = std::chrono::seconds(20);
    return s;
  }

 private:
  void script(const QString& name, const QByteArray& text) {
    write(name, text);
    QFile::setPermissions(path(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  QTemporaryDir dir_;
};
