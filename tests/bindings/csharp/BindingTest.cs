// Checks the C# binding (bindings/csharp/Quarnex.cs) against what the C++ interface answers
// for the same archives, as tests/bindings/csharp/csharp_reference.cpp writes it:
//   mono BindingTest.exe FOLDER LIBRARY
// FOLDER holds the archives and the reference's files, and receives the binding's
// extractions (cs-all beside the reference's cpp-all); LIBRARY is the libquarnex this
// process must have loaded. Prints each failed check; the exit status is 0 when none failed.

using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Text;
using System.Threading;
using Quarnex;

static class BindingTest
{
    static int failures;
    static string folder;

    static int Main(string[] args)
    {
        if (args.Length != 2)
        {
            Console.Error.WriteLine("usage: BindingTest FOLDER LIBRARY");
            return 2;
        }
        folder = args[0];
        Group("the library under test is the one loaded", () => LoadedLibrary(args[1]));
        Group("opening", Opening);
        Group("entries", Entries);
        Group("finding entries", Finding);
        Group("reading entries whole", ReadingWhole);
        Group("reading entries as streams", ReadingStreams);
        Group("extracting with progress", ExtractingWithProgress);
        Group("keeping files and choosing entries", KeepingAndChoosing);
        Group("testing", Testing);
        Group("cancelling", Cancelling);
        Group("cancelling inside one large entry", CancellingInsideALargeEntry);
        Group("exceptions in the caller's code", CallerExceptions);
        Group("a folder that cannot be used", UnusableFolder);
        Console.WriteLine(failures == 0 ? "all checks passed" : failures + " checks failed");
        return failures == 0 ? 0 : 1;
    }

    // ---- Checks ---------------------------------------------------------------------------

    static string currentGroup;

    static void Group(string name, Action checks)
    {
        currentGroup = name;
        try
        {
            checks();
        }
        catch (Exception e)
        {
            Fail("unexpected " + e);
        }
    }

    static void Fail(string what)
    {
        failures++;
        Console.Error.WriteLine("FAILED [" + currentGroup + "] " + what);
    }

    static void Check(bool ok, string what)
    {
        if (!ok) Fail(what);
    }

    static void Same<T>(T got, T expected, string what)
    {
        if (!EqualityComparer<T>.Default.Equals(got, expected)) Fail(what + ": got " + got + ", expected " + expected);
    }

    static void SameBytes(byte[] got, byte[] expected, string what)
    {
        if (got == null || !got.SequenceEqual(expected))
            Fail(what + ": got " + (got == null ? "null" : got.Length + " bytes") + ", expected " + expected.Length);
    }

    static T Throws<T>(Action action, string what) where T : Exception
    {
        try
        {
            action();
        }
        catch (T e)
        {
            return e;
        }
        catch (Exception e)
        {
            Fail(what + ": threw " + e.GetType().Name + " (" + e.Message + "), not " + typeof(T).Name);
            return null;
        }
        Fail(what + ": threw nothing");
        return null;
    }

    // ---- The reference's files ------------------------------------------------------------

    // The lines of one of the reference's files, split into their fields.
    static List<string[]> Lines(string file, string kind)
    {
        return File.ReadAllLines(Path.Combine(folder, file)).Select(l => l.Split(' ')).Where(f => f[0] == kind).ToList();
    }

    static byte[] Bytes(string field)
    {
        var bytes = new byte[(field.Length - 1) / 2];
        for (int i = 0; i < bytes.Length; i++) bytes[i] = Convert.ToByte(field.Substring(1 + 2 * i, 2), 16);
        return bytes;
    }

    static string Text(string field)
    {
        return Encoding.UTF8.GetString(Bytes(field));
    }

    static int? IndexOrNone(string field)
    {
        return field == "-" ? (int?)null : int.Parse(field);
    }

    static bool IsUtf8(byte[] bytes)
    {
        try
        {
            new UTF8Encoding(false, true).GetString(bytes);
            return true;
        }
        catch (ArgumentException)
        {
            return false;
        }
    }

    static QuarnexArchive OpenMixed()
    {
        return QuarnexArchive.Open(Path.Combine(folder, "mixed.bfs"));
    }

    // ---- The groups -----------------------------------------------------------------------

    static void LoadedLibrary(string library)
    {
        Check(QuarnexLibrary.Version.Length > 0, "the library has a version");
        string loaded = File.ReadAllLines("/proc/self/maps").FirstOrDefault(l => l.Contains("libquarnex"));
        Check(loaded != null && loaded.EndsWith(" " + Path.GetFullPath(library)),
              "libquarnex is mapped from " + library + ", not: " + loaded);
    }

    static void Opening()
    {
        foreach (string name in new[] { "mixed", "damaged", "not-an-archive", "missing" })
        {
            string[] open = Lines(name + ".describe", "open")[0];
            var status = (QuarnexStatus)int.Parse(open[1]);
            string path = Path.Combine(folder, name + ".bfs");
            if (status == QuarnexStatus.Ok)
            {
                using (QuarnexArchive archive = QuarnexArchive.Open(path))
                using (QuarnexArchive inMemory = QuarnexArchive.FromMemory(File.ReadAllBytes(path)))
                    Same(inMemory.Entries.Count, archive.Entries.Count, name + ": entries from memory");
                continue;
            }
            var e = Throws<QuarnexException>(() => QuarnexArchive.Open(path), name);
            if (e == null) continue;
            Same(e.Status, status, name + ": status");
            Same(e.Message, Text(open[2]), name + ": the library's words");
        }
    }

    static void Entries()
    {
        using (QuarnexArchive archive = OpenMixed())
        {
            Same(archive.DeclaredFileCount, int.Parse(Lines("mixed.describe", "declared")[0][1]), "declared count");
            List<string[]> expected = Lines("mixed.describe", "entry");
            Same(archive.Entries.Count, expected.Count, "number of entries");
            foreach (string[] line in expected)
            {
                int i = int.Parse(line[1]);
                QuarnexEntry entry = archive.Entries[i];
                string what = "entry " + i;
                Same(entry.Index, i, what + " index");
                SameBytes(entry.DirectoryBytes, Bytes(line[2]), what + " directory");
                SameBytes(entry.NameBytes, Bytes(line[3]), what + " name");
                Same(entry.Name, Text(line[3]), what + " name as text");
                Same(entry.Method, long.Parse(line[4]), what + " method");
                Same(entry.StoredSize, long.Parse(line[5]), what + " stored size");
                Same(entry.DeclaredSize, int.Parse(line[6]), what + " declared size");
                Same(entry.DataOffset, long.Parse(line[7]), what + " data offset");
                Same((int)entry.Outcome, int.Parse(line[8]), what + " outcome");
                SameBytes(entry.OutputPathBytes, Bytes(line[9]), what + " output path");
                Same(entry.SkipReason, Text(line[10]), what + " skip reason");
            }
        }
    }

    static void Finding()
    {
        using (QuarnexArchive archive = OpenMixed())
        {
            foreach (string[] line in Lines("mixed.describe", "find"))
            {
                byte[] path = Bytes(line[1]);
                int? expected = IndexOrNone(line[2]);
                Same(IndexOf(archive.Find(path)), expected, "find " + Text(line[1]));
                if (IsUtf8(path)) Same(IndexOf(archive.Find(Text(line[1]))), expected, "find \"" + Text(line[1]) + "\"");
                // The entry found is the archive's own, and reads from it.
                QuarnexEntry found = archive.Find(path);
                if (found != null)
                {
                    Same(ReferenceEquals(found, archive.Entries[found.Index]), true, "find " + Text(line[1]) + ": the entry");
                    if (found.Outcome == EntryOutcome.Written && found.Index == 0)
                    {
                        SameBytes(found.Read(), archive.Read(found.Index), "the found entry's Read()");
                        using (Stream stream = found.OpenStream())
                            SameBytes(ReadToEnd(stream, new List<byte>()), archive.Read(found.Index), "the found entry's OpenStream()");
                    }
                }
            }
            foreach (string[] line in Lines("mixed.describe", "findname"))
                Same(IndexOf(archive.FindName(Bytes(line[1]), Bytes(line[2]))), IndexOrNone(line[3]),
                     "find the name " + Text(line[1]) + " " + Text(line[2]));
        }
    }

    static int? IndexOf(QuarnexEntry entry)
    {
        return entry == null ? (int?)null : entry.Index;
    }

    static void ReadingWhole()
    {
        using (QuarnexArchive archive = OpenMixed())
        {
            foreach (string[] line in Lines("mixed.describe", "read"))
            {
                int i = int.Parse(line[1]);
                string error = Text(line[3]);
                if (error.Length == 0)
                {
                    SameBytes(archive.Read(i), Bytes(line[2]), "entry " + i);
                    // Into the caller's array, in the middle of it; one byte short does not fit.
                    byte[] expected = Bytes(line[2]);
                    var room = new byte[expected.Length + 10];
                    Same(archive.Read(i, room, 3, expected.Length + 5), expected.Length, "entry " + i + " into an array");
                    SameBytes(room.Skip(3).Take(expected.Length).ToArray(), expected, "entry " + i + " into an array");
                    if (expected.Length > 0)
                        Throws<EntryException>(() => archive.Read(i, room, 0, expected.Length - 1), "entry " + i + " into too little");
                    continue;
                }
                var e = Throws<EntryException>(() => archive.Read(i), "entry " + i);
                if (e == null) continue;
                Same(e.Index, i, "entry " + i + ": the exception's index");
                Same(e.Status, QuarnexStatus.EntryFailed, "entry " + i + ": status");
                Same(e.Message, error, "entry " + i + ": the library's words");
            }
            // In table order the entries come from runs read ahead, many in one call; out of
            // order, alone: the same bytes and the same failures, whatever the order.
            List<string[]> reads = Lines("mixed.describe", "read").ToList();
            int count = reads.Count;
            var orders = new Dictionary<string, IEnumerable<int>>
            {
                { "backwards", Enumerable.Range(0, count).Reverse() },
                { "one from the middle, then in order", new[] { count / 2 }.Concat(Enumerable.Range(0, count)) },
            };
            foreach (KeyValuePair<string, IEnumerable<int>> order in orders)
            {
                using (QuarnexArchive again = OpenMixed())
                {
                    foreach (int i in order.Value)
                    {
                        string[] line = reads.First(l => int.Parse(l[1]) == i);
                        string what = order.Key + ": entry " + i;
                        if (Text(line[3]).Length == 0)
                        {
                            SameBytes(again.Read(i), Bytes(line[2]), what);
                            continue;
                        }
                        var e = Throws<EntryException>(() => again.Read(i), what);
                        if (e != null) Same(e.Message, Text(line[3]), what + ": the library's words");
                    }
                }
            }
            // By path: the entry find() names, or NotFound where it names none.
            Dictionary<int, byte[]> whole = Lines("mixed.describe", "read").Where(l => l[3] == "x")
                                                .ToDictionary(l => int.Parse(l[1]), l => Bytes(l[2]));
            foreach (string[] line in Lines("mixed.describe", "find"))
            {
                if (!IsUtf8(Bytes(line[1]))) continue;
                string path = Text(line[1]);
                int? index = IndexOrNone(line[2]);
                if (index != null && whole.ContainsKey(index.Value))
                    SameBytes(archive.Read(path), whole[index.Value], "read \"" + path + "\"");
                if (index != null) continue;
                var e = Throws<QuarnexException>(() => archive.Read(path), "read \"" + path + "\"");
                if (e != null) Same(e.Status, QuarnexStatus.NotFound, "read \"" + path + "\": status");
            }
        }
    }

    // Reads in odd pieces into the middle of a buffer, as a caller's loop would.
    static byte[] ReadToEnd(Stream stream, List<byte> into)
    {
        var buffer = new byte[1000];
        int got;
        while ((got = stream.Read(buffer, 7, 777)) > 0) into.AddRange(buffer.Skip(7).Take(got));
        return into.ToArray();
    }

    static void ReadingStreams()
    {
        List<string[]> expected = Lines("mixed.describe", "stream");
        using (QuarnexArchive archive = OpenMixed())
        {
            foreach (string[] line in expected)
            {
                int i = int.Parse(line[1]);
                string error = Text(line[3]);
                var read = new List<byte>();
                using (QuarnexEntryStream stream = archive.OpenStream(i))
                {
                    if (error.Length == 0)
                    {
                        SameBytes(ReadToEnd(stream, read), Bytes(line[2]), "stream " + i);
                        continue;
                    }
                    var e = Throws<EntryException>(() => ReadToEnd(stream, read), "stream " + i);
                    if (e != null) Same(e.Message, error, "stream " + i + ": the library's words");
                    SameBytes(read.ToArray(), Bytes(line[2]), "stream " + i + ": the bytes before the failure");
                }
            }
        }
        // A stream outlives its archive, whichever the garbage collector would close first.
        string[] largest = expected.OrderByDescending(l => l[2].Length).First();
        QuarnexEntryStream orphan;
        using (QuarnexArchive archive = OpenMixed())
        {
            orphan = archive.OpenStream(int.Parse(largest[1]));
            archive.Dispose();
            Throws<ObjectDisposedException>(() => archive.Read(0), "reading a disposed archive");
        }
        using (orphan)
            SameBytes(ReadToEnd(orphan, new List<byte>()), Bytes(largest[2]), "a stream read after its archive was disposed");
    }

    // An event as the reference writes it: kind, index, fault, bytes written (consumed for
    // progress), reason, path.
    static string EventLine(ExtractEvent e)
    {
        byte[] path = e.PathBytes;
        long bytes = e.Kind == ExtractEventKind.Progress ? e.BytesConsumed : e.BytesWritten;
        return string.Join(" ", (int)e.Kind, e.Index, (int)e.Fault, bytes, e.Reason,
                           path == null ? "-" : "x" + string.Concat(path.Select(b => b.ToString("x2"))));
    }

    static string EventLine(string[] fields)
    {
        return string.Join(" ", fields[1], fields[2], fields[3], fields[4], Text(fields[5]), fields[6]);
    }

    static void SameEvents(IEnumerable<ExtractEvent> heard, string referenceFile)
    {
        List<string> got = heard.Select(EventLine).ToList();
        List<string> expected = Lines(referenceFile, "event").Select(EventLine).ToList();
        for (int i = 0; i < Math.Max(got.Count, expected.Count); i++)
        {
            string g = i < got.Count ? got[i] : "(none)", x = i < expected.Count ? expected[i] : "(none)";
            if (g != x)
            {
                Fail(referenceFile + ": event " + i + " is " + g + ", expected " + x);
                return;
            }
        }
    }

    // The library's counts against the events the C++ side heard: an event line is "event
    // KIND INDEX FAULT BYTES REASON PATH".
    static void SameSummary(ExtractSummary summary, string referenceFile)
    {
        List<string[]> events = Lines(referenceFile, "event");
        string kept = ((int)EntryFault.ExistingKept).ToString();
        Func<ExtractEventKind, Func<string[], bool>, long> count = (kind, also) =>
            events.Count(f => f[1] == ((int)kind).ToString() && also(f));
        Func<string[], bool> any = f => true;
        Same(summary.Written, count(ExtractEventKind.Finished, any), referenceFile + ": written");
        Same(summary.Failed, count(ExtractEventKind.Failed, any) + count(ExtractEventKind.DecoderUnavailable, any),
             referenceFile + ": failed");
        Same(summary.Skipped, count(ExtractEventKind.Skipped, f => f[3] != kept), referenceFile + ": skipped");
        Same(summary.Kept, count(ExtractEventKind.Skipped, f => f[3] == kept), referenceFile + ": kept");
        Same(summary.Interrupted, count(ExtractEventKind.Interrupted, any), referenceFile + ": interrupted");
        long bytes = events.Where(f => f[1] == ((int)ExtractEventKind.Finished).ToString() ||
                                       f[1] == ((int)ExtractEventKind.Failed).ToString())
                           .Sum(f => long.Parse(f[4]));
        Same(summary.BytesWritten, bytes, referenceFile + ": bytes written");
        Same(Lines(referenceFile, "result")[0][1], "0", referenceFile + ": the reference's run completed");
    }

    static List<ExtractEvent> heard;

    static ProgressCallback Recorder()
    {
        heard = new List<ExtractEvent>();
        return new ProgressCallback(heard.Add);
    }

    static void ExtractingWithProgress()
    {
        string into = Path.Combine(folder, "cs-all");
        Directory.CreateDirectory(into);
        using (QuarnexArchive archive = OpenMixed())
        {
            // On one worker, every progress event the reference heard.
            var options = new ExtractOptions { Workers = 1, ProgressBytes = 16384 };
            ExtractSummary summary = archive.Extract(into, options, Recorder());
            SameEvents(heard, "extract-all.events");
            SameSummary(summary, "extract-all.events");
            Check(heard.Count(e => e.Kind == ExtractEventKind.Progress) > 1, "progress events were heard");
        }
    }

    // A second run into the same folder: the chosen entries (at even places) find their
    // files there and keep them.
    static void KeepingAndChoosing()
    {
        using (QuarnexArchive archive = OpenMixed())
        {
            var options = new ExtractOptions { Workers = 2, KeepExisting = true, Include = e => e.Index % 2 == 0 };
            SameSummary(archive.Extract(Path.Combine(folder, "cs-all"), options, Recorder()), "extract-keep-even.events");
            SameEvents(heard, "extract-keep-even.events");
        }
    }

    static void Testing()
    {
        using (QuarnexArchive archive = OpenMixed())
        {
            SameSummary(archive.Test(new ExtractOptions { Workers = 2 }, Recorder()), "test.events");
            SameEvents(heard, "test.events");
        }
    }

    // What a stopped run left in `into`: whole files only, each as the reference wrote it,
    // and fewer of them than a whole run writes.
    static void OnlyWholeFiles(string into, string what)
    {
        string[] left = Directory.GetFiles(into, "*", SearchOption.AllDirectories);
        int written = Lines("extract-all.events", "event").Count(f => f[1] == ((int)ExtractEventKind.Finished).ToString());
        Check(left.Length < written, what + ": stopped before every file was written (" + left.Length + " files)");
        foreach (string file in left)
        {
            string relative = file.Substring(into.Length + 1);
            SameBytes(File.ReadAllBytes(file), File.ReadAllBytes(Path.Combine(folder, "cpp-all", relative)), what + ": " + relative);
        }
    }

    static void Cancelling()
    {
        using (QuarnexArchive archive = OpenMixed())
        using (var stop = new CancellationTokenSource())
        {
            string into = Path.Combine(folder, "cs-cancelled");
            Directory.CreateDirectory(into);
            var options = new ExtractOptions { Workers = 1 };
            int heardAfterCancel = -1;
            var progress = new ProgressCallback(e =>
            {
                if (stop.IsCancellationRequested)
                {
                    heardAfterCancel = e.Index;
                    Check(e.Kind == ExtractEventKind.Finished || e.Kind == ExtractEventKind.Interrupted, "after the cancel: " + e);
                }
                else if (e.Kind == ExtractEventKind.Started)
                {
                    stop.Cancel();
                }
            });
            var cancelled = Throws<OperationCanceledException>(() => archive.Extract(into, options, progress, stop.Token), "a cancelled run");
            if (cancelled != null) Check(cancelled.CancellationToken == stop.Token, "the exception carries the caller's token");
            Check(heardAfterCancel >= 0, "the entry under way is told how it ended");
            OnlyWholeFiles(into, "a cancelled run");

            // Cancelled before it begins: nothing is heard or written.
            int events = 0;
            Throws<OperationCanceledException>(() => archive.Extract(into, null, new ProgressCallback(e => events++), stop.Token),
                                               "a run cancelled before it began");
            Same(events, 0, "events of a run cancelled before it began");
        }
    }

    // A cancellation from another thread (a Cancel button) while one large entry inflates is
    // heard inside that entry, though the caller asked for no progress events: the entry ends
    // interrupted and the next one never starts. (It takes seconds to inflate whole.)
    static void CancellingInsideALargeEntry()
    {
        using (QuarnexArchive archive = QuarnexArchive.Open(Path.Combine(folder, "long-entry.bfs")))
        using (var stop = new CancellationTokenSource())
        using (var started = new ManualResetEventSlim())
        {
            var heard = new List<string>();
            var progress = new ProgressCallback(e =>
            {
                heard.Add(e.Kind + " " + e.Index);
                if (e.Kind == ExtractEventKind.Started) started.Set();
            });
            var canceller = new Thread(() =>
            {
                started.Wait();
                stop.Cancel();
            });
            canceller.Start();
            Throws<OperationCanceledException>(() => archive.Test(new ExtractOptions { Workers = 1 }, progress, stop.Token),
                                               "a run cancelled inside an entry");
            started.Set();
            canceller.Join();
            Same(string.Join(", ", heard), "Started 0, Interrupted 0", "the events");
        }
    }

    // An exception must not unwind through the library's frames: it is caught, the run stops,
    // and the same exception reaches the caller once the library has returned.
    static void CallerExceptions()
    {
        using (QuarnexArchive archive = OpenMixed())
        {
            string into = Path.Combine(folder, "cs-thrown");
            Directory.CreateDirectory(into);
            var thrown = new InvalidOperationException("thrown by the progress callback");
            int callsAfter = 0;
            bool threw = false;
            var progress = new ProgressCallback(e =>
            {
                if (threw) callsAfter++;
                if (e.Kind != ExtractEventKind.Started) return;
                threw = true;
                throw thrown;
            });
            var options = new ExtractOptions { Workers = 1 };
            var caught = Throws<InvalidOperationException>(() => archive.Extract(into, options, progress), "progress throws");
            Check(ReferenceEquals(caught, thrown), "the progress callback's own exception comes back");
            Same(callsAfter, 0, "calls of the progress callback after it threw");
            OnlyWholeFiles(into, "a run whose progress callback threw");

            var refused = new ArgumentException("thrown by the chooser");
            int asked = 0;
            options.Include = e =>
            {
                asked++;
                if (e.Index == 1) throw refused;
                return true;
            };
            var rethrown = Throws<ArgumentException>(() => archive.Test(options, null), "the chooser throws");
            Check(ReferenceEquals(rethrown, refused), "the chooser's own exception comes back");
            Same(asked, 2, "calls of the chooser, the one that threw being the last");
        }
    }

    static void UnusableFolder()
    {
        string[] result = Lines("extract-no-folder.events", "result")[0];
        using (QuarnexArchive archive = OpenMixed())
        {
            var e = Throws<QuarnexException>(() => archive.Extract(Path.Combine(folder, "no-such-folder")), "a missing folder");
            if (e == null) return;
            Same((int)e.Status, int.Parse(result[1]), "status");
            Same(e.Message, Text(result[2]), "the library's words");
        }
    }
}
