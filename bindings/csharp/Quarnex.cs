// Reading and extracting "bfs1" game archives (the archives of FlatOut 2) from C#, through
// the C interface of libquarnex (quarnex/quarnex_c.h). The NuGet package Quarnex (`make
// nuget`) holds it built, with the native libraries under runtimes/<rid>/native; from
// source, build Quarnex.csproj (dotnet build), or the one file into an assembly of its own:
//
//   mcs -target:library -out:Quarnex.dll Quarnex.cs                   (Mono)
//   csc -target:library -out:Quarnex.dll Quarnex.cs                   (.NET Framework)
//
//   using (var archive = QuarnexArchive.Open("fo2a.bfs"))
//   {
//       foreach (QuarnexEntry entry in archive.Entries)
//           Console.WriteLine(entry.Extracted ? entry.OutputPath : "skipped: " + entry.SkipReason);
//       QuarnexEntry body = archive.Find("data/cars/car_1/body.ini");   // null: none
//       byte[] bytes = body.Read();                                      // or body.OpenStream()
//       archive.Extract("out", new ExtractOptions { KeepExisting = true },
//                       new ProgressCallback(e => Console.WriteLine(e)), cancellation);
//   }
//
// The library is loaded by the name "quarnex": quarnex.dll on Windows (beside the program or
// on the PATH; the NuGet package puts it there from runtimes/win-x64 or win-x86), and
// libquarnex.so elsewhere, which .NET finds in the package's runtimes/linux-x64/native. On
// a system with the Debian runtime package (libquarnex0) alone, Mono reads Quarnex.dll.config
// beside Quarnex.dll, which maps the name to libquarnex.so.0, the file that package installs.
//
// Calls on one QuarnexArchive are serialised, so it may be shared between threads; each
// QuarnexEntryStream belongs to the thread that reads it, and stays readable after its
// archive is disposed. Failures are exceptions: QuarnexException (an IOException) with the
// library's status and words; EntryException when an entry's bytes cannot all be produced.

using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.ExceptionServices;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using Microsoft.Win32.SafeHandles;

namespace Quarnex
{
    // What a call of the library came to (enum quarnex_status: the values are fixed).
    public enum QuarnexStatus
    {
        Ok = 0,
        CannotOpen = 1,
        NotAnArchive = 2,
        Damaged = 3,
        InvalidArgument = 4,
        EntryFailed = 5,
        Interrupted = 6,
        DecoderUnavailable = 7,
        FolderUnusable = 8,
        OutOfMemory = 9,
        InternalError = 10,
        NotFound = 11,
    }

    // What extracting the whole archive into an empty folder does with an entry.
    public enum EntryOutcome
    {
        Written = 0,
        Skipped = 1, // its names or its path break a rule
        Failed = 2, // no file can be made for it, or its stored data is missing
    }

    public enum ExtractEventKind
    {
        Skipped = 0, // not extracted at all: Reason
        Started = 1, // its file is made and its data begins to move
        Progress = 2, // BytesConsumed of its stored bytes are taken
        Finished = 3, // written whole: BytesWritten
        Failed = 4, // not written whole: Reason, BytesWritten
        Interrupted = 5, // stopped half way; nothing of it is written
        DecoderUnavailable = 6, // cannot be inflated; extraction ends with it
    }

    // Why an entry is skipped or failed (enum quarnex_fault).
    public enum EntryFault
    {
        None = 0,
        NameRule = 1,
        ArchiveItself = 2,
        ExistingKept = 3,
        CannotCreate = 4,
        DamagedData = 5,
        CutShort = 6,
        CannotWrite = 7,
        OutOfMemory = 8,
        NoDecoder = 9,
    }

    // A call of the library failed. Message holds the library's words for it (its status's
    // words when it gave none).
    public class QuarnexException : IOException
    {
        public QuarnexException(QuarnexStatus status, string problem)
            : base(string.IsNullOrEmpty(problem) ? QuarnexLibrary.StatusText(status) : problem)
        {
            Status = status;
            Problem = problem ?? "";
        }

        public QuarnexStatus Status { get; }

        // The library's words alone; "" when it gave none.
        public string Problem { get; }
    }

    // The bytes of the entry at Index could not all be produced (damaged data, data past the
    // archive's end): Message says why.
    public class EntryException : QuarnexException
    {
        public EntryException(int index, string problem) : base(QuarnexStatus.EntryFailed, problem)
        {
            Index = index;
        }

        public int Index { get; }
    }

    public static class QuarnexLibrary
    {
        // The version of the library that is loaded ("0.4.0").
        public static string Version
        {
            get { return Utf8.TextAt(Native.quarnex_version()); }
        }

        public static string StatusText(QuarnexStatus status)
        {
            return Utf8.TextAt(Native.quarnex_status_string((int)status));
        }
    }

    // One archived file as the archive's tables describe it, and where extraction puts it.
    // Names are the archive's bytes; the strings beside them read those bytes as UTF-8, with
    // U+FFFD for a byte that stands for no character.
    public sealed class QuarnexEntry
    {
        // The texts of the entry's block of entries, which it shares with them: its directory,
        // name and output path one after the other from `at` on, copied out when asked for.
        readonly byte[] text;
        readonly int at;
        readonly int directoryLength;
        readonly int nameLength;
        readonly int outputPathLength;

        readonly QuarnexArchive archive;

        internal QuarnexEntry(QuarnexArchive archive, int index, byte[] text, int at, int directoryLength, int nameLength,
                              int outputPathLength)
        {
            this.archive = archive;
            Index = index;
            this.text = text;
            this.at = at;
            this.directoryLength = directoryLength;
            this.nameLength = nameLength;
            this.outputPathLength = outputPathLength;
        }

        byte[] Part(int offset, int length)
        {
            var part = new byte[length];
            Buffer.BlockCopy(text, at + offset, part, 0, length);
            return part;
        }

        string PartText(int offset, int length)
        {
            return Encoding.UTF8.GetString(text, at + offset, length);
        }

        // Its bytes whole, inflated when it is deflated (QuarnexArchive.Read); EntryException
        // when they cannot all be produced.
        public byte[] Read()
        {
            return archive.Read(Index);
        }

        // Its bytes into the caller's array, from `offset`, at most `count` of them; how many
        // there were (QuarnexArchive.Read(int, byte[], int, int)).
        public int Read(byte[] buffer, int offset, int count)
        {
            return archive.Read(Index, buffer, offset, count);
        }

        // Its bytes in pieces (QuarnexArchive.OpenStream).
        public QuarnexEntryStream OpenStream()
        {
            return archive.OpenStream(Index);
        }

        public int Index { get; }
        public byte[] DirectoryBytes { get { return Part(0, directoryLength); } }
        public byte[] NameBytes { get { return Part(directoryLength, nameLength); } }
        public string Directory { get { return PartText(0, directoryLength); } }
        public string Name { get { return PartText(directoryLength, nameLength); } }
        public long Method { get; internal set; } // 5: a zlib stream; anything else: stored
        public bool Deflated { get { return Method == 5; } }
        public long StoredSize { get; internal set; } // the bytes it takes in the archive
        public long DataOffset { get; internal set; } // where they begin
        public int DeclaredSize { get; internal set; } // as its writer said; nothing checks it

        // Where extraction writes it, relative to the folder it extracts into, its names
        // joined by '/'; "" when its path breaks a rule. The bytes are the library's: UTF-8
        // on Windows, the archive's own bytes elsewhere.
        public byte[] OutputPathBytes { get { return Part(directoryLength + nameLength, outputPathLength); } }
        public string OutputPath { get { return PartText(directoryLength + nameLength, outputPathLength); } }
        public EntryOutcome Outcome { get; internal set; }
        public string SkipReason { get; internal set; } // "" when it is written
        public bool Extracted { get { return Outcome == EntryOutcome.Written; } }

        public override string ToString()
        {
            return Extracted ? OutputPath : Directory + "/" + Name + " (" + SkipReason + ")";
        }
    }

    // What became of one entry during Extract() or Test(): a copy, valid after the callback.
    public sealed class ExtractEvent
    {
        readonly byte[] path;

        internal ExtractEvent(ref Native.ExtractEventData data)
        {
            Kind = (ExtractEventKind)data.Kind;
            Index = (int)data.Index.ToUInt64();
            path = data.Path == IntPtr.Zero ? null : Utf8.BytesAt(data.Path, data.PathLength.ToUInt64());
            Reason = Utf8.TextAt(data.Reason);
            StoredSize = data.StoredSize;
            BytesConsumed = (long)data.BytesConsumed;
            BytesWritten = (long)data.BytesWritten;
            Fault = (EntryFault)data.Fault;
        }

        public ExtractEventKind Kind { get; }
        public int Index { get; }

        // Its directory, '/' and name as the archive spells them; null when it has no names.
        public byte[] PathBytes { get { return path == null ? null : (byte[])path.Clone(); } }
        public string Path { get { return path == null ? null : Utf8.Decode(path); } }

        // Skipped and Failed: why; Interrupted: "the old file is kept" where a file stood at
        // its name; "" otherwise.
        public string Reason { get; }
        public long StoredSize { get; }
        public long BytesConsumed { get; } // Progress
        public long BytesWritten { get; } // Finished and Failed
        public EntryFault Fault { get; } // Skipped and Failed

        public override string ToString()
        {
            string what = Path ?? "entry " + Index;
            switch (Kind)
            {
                case ExtractEventKind.Progress:
                    return what + ": " + BytesConsumed + " of " + StoredSize + " bytes";
                case ExtractEventKind.Finished:
                    return what + ": ok, " + BytesWritten + " bytes";
                case ExtractEventKind.Skipped:
                case ExtractEventKind.Failed:
                    return what + ": " + Kind.ToString().ToLowerInvariant() + ": " + Reason;
                default:
                    return what + ": " + Kind.ToString().ToLowerInvariant();
            }
        }
    }

    // An IProgress that calls its action at once, on the thread that reports. Extract() reports
    // on the calling thread in table order, and an exception the action throws stops the run;
    // Progress<T> instead posts each event to its SynchronizationContext (a UI thread, or the
    // thread pool, where the order is lost and exceptions do not come back).
    public sealed class ProgressCallback : IProgress<ExtractEvent>
    {
        readonly Action<ExtractEvent> report;

        public ProgressCallback(Action<ExtractEvent> report)
        {
            if (report == null) throw new ArgumentNullException("report");
            this.report = report;
        }

        public void Report(ExtractEvent value)
        {
            report(value);
        }
    }

    public sealed class ExtractOptions
    {
        // Threads making files and moving data; 0: one per processor, up to 16. What is
        // reported and written does not depend on it.
        public int Workers { get; set; }

        // Keep what stands at an entry's path already: the entry is then skipped with
        // EntryFault.ExistingKept instead of replacing it.
        public bool KeepExisting { get; set; }

        // Which entries to extract; null: all of them. Those it declines are not reported.
        public Func<QuarnexEntry, bool> Include { get; set; }

        // Report Progress events as an entry's stored bytes are taken, each time at least this
        // many more have been; 0: none.
        public long ProgressBytes { get; set; }
    }

    // What a whole extraction (or test) did with the chosen entries: the library's own counts
    // (quarnex_archive_summary), each entry the run reached in one of the first five.
    public sealed class ExtractSummary
    {
        public long Written { get; internal set; } // Finished: written whole (Test: whole)
        public long Failed { get; internal set; } // Failed and DecoderUnavailable
        public long Skipped { get; internal set; } // Skipped for a name, a path, the archive itself
        public long Kept { get; internal set; } // Skipped with EntryFault.ExistingKept
        public long Interrupted { get; internal set; } // Interrupted: nothing of them stays
        // The bytes the entries' data came to, those that failed half way included.
        public long BytesWritten { get; internal set; }
    }

    public sealed class QuarnexArchive : IDisposable
    {
        readonly ArchiveHandle handle;
        // The library takes one thread at a time on a handle, and keeps the words of the last
        // failure in it: a call and the reading of its words go together.
        readonly object gate = new object();
        IReadOnlyList<QuarnexEntry> entries;

        QuarnexArchive(ArchiveHandle handle)
        {
            this.handle = handle;
        }

        // Opens the archive at `path` and reads its tables; QuarnexException when it cannot
        // be opened (CannotOpen, NotAnArchive, Damaged, with the reason).
        public static QuarnexArchive Open(string path)
        {
            ArchiveHandle opened;
            // Windows names files in UTF-16, which may hold what UTF-8 cannot (lone surrogates).
            int status = OnWindows
                ? Native.quarnex_archive_open_w(Utf8.WithoutNul(path, "path"), out opened)
                : Native.quarnex_archive_open(Utf8.Terminated(path, "path"), out opened);
            return Opened(status, opened);
        }

        // An archive held in memory; the bytes are copied.
        public static QuarnexArchive FromMemory(byte[] bytes)
        {
            if (bytes == null) throw new ArgumentNullException("bytes");
            ArchiveHandle opened;
            // One byte more, so that an empty archive is not passed as a null pointer.
            var copy = new byte[bytes.Length + 1];
            Buffer.BlockCopy(bytes, 0, copy, 0, bytes.Length);
            return Opened(Native.quarnex_archive_from_memory(copy, (UIntPtr)(uint)bytes.Length, out opened), opened);
        }

        static QuarnexArchive Opened(int status, ArchiveHandle opened)
        {
            if (status == (int)QuarnexStatus.Ok) return new QuarnexArchive(opened);
            string problem = opened.IsInvalid ? "" : Utf8.TextAt(Native.quarnex_archive_problem(opened));
            opened.Dispose();
            throw new QuarnexException((QuarnexStatus)status, problem);
        }

        public void Dispose()
        {
            handle.Dispose();
        }

        // The header's count of files, which may differ from Entries.Count when it is 0 or less.
        public int DeclaredFileCount
        {
            get
            {
                lock (gate)
                {
                    int count;
                    Check(Native.quarnex_archive_declared_file_count(Handle, out count), false);
                    return count;
                }
            }
        }

        // Every entry in table order, with what extracting them all into an empty folder does;
        // each is made from the library when it is read.
        public IReadOnlyList<QuarnexEntry> Entries
        {
            get
            {
                lock (gate)
                {
                    if (entries == null) entries = ReadEntries();
                    return entries;
                }
            }
        }

        // The entry whose file extraction leaves at `outputPath` (names separated by '/' or
        // '\'; on Windows compared as Windows compares names): of several entries of one file,
        // the last one written. Null when no entry is written there, as ZipArchive.GetEntry.
        public QuarnexEntry Find(string outputPath)
        {
            return Find(Utf8.Encode(Utf8.WithoutNul(outputPath, "outputPath"), "outputPath"));
        }

        // The same for the bytes of a path, as QuarnexEntry.OutputPathBytes gives them.
        public QuarnexEntry Find(byte[] outputPath)
        {
            if (outputPath == null) throw new ArgumentNullException("outputPath");
            if (Array.IndexOf(outputPath, (byte)0) >= 0) throw new ArgumentException("a path holds no NUL byte", "outputPath");
            var terminated = new byte[outputPath.Length + 1];
            Buffer.BlockCopy(outputPath, 0, terminated, 0, outputPath.Length);
            lock (gate)
            {
                UIntPtr index;
                return Found(Native.quarnex_archive_find(Handle, terminated, out index), index);
            }
        }

        // The entry with this directory name and file name, the archive's bytes compared as
        // they stand; of several, the last in the table. Null when there is none.
        public QuarnexEntry FindName(byte[] directory, byte[] name)
        {
            if (directory == null) throw new ArgumentNullException("directory");
            if (name == null) throw new ArgumentNullException("name");
            lock (gate)
            {
                UIntPtr index;
                // Copies one byte longer, so that an empty name is not passed as a null pointer.
                int status = Native.quarnex_archive_find_name(Handle, Padded(directory), (UIntPtr)(uint)directory.Length,
                                                              Padded(name), (UIntPtr)(uint)name.Length, out index);
                return Found(status, index);
            }
        }

        public QuarnexEntry FindName(string directory, string name)
        {
            return FindName(Utf8.Encode(directory, "directory"), Utf8.Encode(name, "name"));
        }

        // The bytes of the entry at `index` whole, inflated when it is deflated;
        // EntryException when they cannot all be produced. Where the archive says how many
        // there are (and may be believed: see ExpectedSize), they are inflated straight into
        // the array returned.
        public byte[] Read(int index)
        {
            CheckIndex(index);
            lock (gate)
            {
                bool inOrder = index == nextRead;
                nextRead = index + 1;
                if (ahead != null && ahead.Holds(index)) return ahead.BytesOf(index);
                long expected = ExpectedSize(Entries[index]);
                if (inOrder && expected >= 0 && expected <= ReadRun.Room)
                {
                    byte[] read = ReadAhead(index);
                    if (read != null) return read;
                }
                else
                {
                    runLength = ReadRun.FirstEntries;
                }
                if (expected >= 0)
                {
                    var content = new byte[expected];
                    long size = ReadInto(index, content, 0, content.Length);
                    if (size == content.Length) return content;
                    if (size >= 0)
                    {
                        Array.Resize(ref content, (int)size);
                        return content;
                    }
                }
                return ReadWhole(index); // more than expected: the library's own memory
            }
        }

        // The bytes of the entry at `index` into the caller's array, from `offset`, at most
        // `count` of them, with no copy on the way; how many there were. EntryException when
        // they cannot all be produced, or do not fit in `count`.
        public int Read(int index, byte[] buffer, int offset, int count)
        {
            if (buffer == null) throw new ArgumentNullException("buffer");
            if (offset < 0 || count < 0 || count > buffer.Length - offset)
                throw new ArgumentOutOfRangeException("count", "offset and count must lie within the buffer");
            CheckIndex(index);
            lock (gate)
            {
                long size = ReadInto(index, buffer, offset, count);
                if (size < 0) throw new EntryException(index, Problem());
                return (int)size;
            }
        }

        // Reading entries in table order (Read of each index after the one before): the entries
        // are read ahead in runs, many in one call into the library (quarnex_entries_read), and
        // each Read takes its bytes from the run. A run begins with a few entries and doubles
        // while the reads keep to the table's order; its memory is the archive's, used again.
        sealed class ReadRun
        {
            internal const int FirstEntries = 16;
            internal const int MostEntries = 256;
            internal const int Room = 1 << 20; // a larger entry is read alone

            internal readonly byte[] Bytes = new byte[Room];
            internal readonly UIntPtr[] Sizes = new UIntPtr[MostEntries];
            readonly int[] starts = new int[MostEntries + 1];
            int first;
            int end;

            internal bool Holds(int index)
            {
                return index >= first && index < end;
            }

            internal void Hold(int from, int count)
            {
                first = from;
                end = from + count;
                for (int i = 0; i < count; i++) starts[i + 1] = starts[i] + (int)Sizes[i].ToUInt32();
            }

            internal void Clear()
            {
                first = end = 0;
            }

            internal byte[] BytesOf(int index)
            {
                int at = index - first;
                var bytes = new byte[starts[at + 1] - starts[at]];
                Buffer.BlockCopy(Bytes, starts[at], bytes, 0, bytes.Length);
                return bytes;
            }
        }

        ReadRun ahead;
        int runLength = ReadRun.FirstEntries;
        int nextRead = -1; // the index a read in table order asks for next

        // Reads the entries from `first` on in one call, as many as the run's length and room
        // take; the first one's bytes, or null when it was not read (it fails, or does not fit:
        // read alone, it says so).
        byte[] ReadAhead(int first)
        {
            int count = Math.Min(runLength, Entries.Count - first);
            runLength = Math.Min(runLength * 2, ReadRun.MostEntries);
            if (ahead == null) ahead = new ReadRun();
            ahead.Clear();
            UIntPtr done;
            // Pinned for the call: the library writes into both.
            GCHandle bytes = GCHandle.Alloc(ahead.Bytes, GCHandleType.Pinned);
            GCHandle sizes = GCHandle.Alloc(ahead.Sizes, GCHandleType.Pinned);
            try
            {
                Check(Native.quarnex_entries_read(Handle, (UIntPtr)(uint)first, (UIntPtr)(uint)count,
                                                  bytes.AddrOfPinnedObject(), (UIntPtr)(uint)ReadRun.Room,
                                                  sizes.AddrOfPinnedObject(), out done), true);
            }
            finally
            {
                sizes.Free();
                bytes.Free();
            }
            if (done == UIntPtr.Zero) return null;
            ahead.Hold(first, (int)done.ToUInt32());
            return ahead.BytesOf(first);
        }

        // How many bytes the entry comes to as far as the archive can tell: a stored entry's
        // stored bytes, a deflated one's declared size where its stored bytes could inflate
        // to it (deflate makes at most 1032 bytes of one); -1 where nothing tells, or where it
        // passes what one array holds.
        static long ExpectedSize(QuarnexEntry entry)
        {
            long size = entry.Deflated ? entry.DeclaredSize : entry.StoredSize;
            if (entry.Deflated && (entry.DeclaredSize < 0 || entry.DeclaredSize > entry.StoredSize * 1032)) return -1;
            return size <= MostInOneArray ? size : -1;
        }

        const long MostInOneArray = int.MaxValue - 64;

        // quarnex_entry_read_into on the pinned array: the size, or -1 when the bytes came to
        // more than `count`; EntryException when they cannot all be produced.
        long ReadInto(int index, byte[] buffer, int offset, int count)
        {
            GCHandle pinned = GCHandle.Alloc(buffer, GCHandleType.Pinned);
            try
            {
                UIntPtr size;
                int status = Native.quarnex_entry_read_into(Handle, (UIntPtr)(uint)index,
                                                            IntPtr.Add(pinned.AddrOfPinnedObject(), offset),
                                                            (UIntPtr)(uint)count, out size);
                if (status == (int)QuarnexStatus.EntryFailed && size.ToUInt64() > (ulong)count) return -1;
                if (status == (int)QuarnexStatus.EntryFailed) throw new EntryException(index, Problem());
                Check(status, true);
                return (long)size.ToUInt64();
            }
            finally
            {
                pinned.Free();
            }
        }

        byte[] ReadWhole(int index)
        {
            IntPtr bytes;
            UIntPtr size;
            int status = Native.quarnex_entry_read(Handle, (UIntPtr)(uint)index, out bytes, out size);
            try
            {
                if (status == (int)QuarnexStatus.EntryFailed) throw new EntryException(index, Problem());
                Check(status, true);
                ulong count = size.ToUInt64();
                if (count > int.MaxValue)
                    throw new QuarnexException(QuarnexStatus.OutOfMemory, "the entry's " + count + " bytes do not fit in one array; read them with OpenStream");
                var content = new byte[count];
                if (count > 0) Marshal.Copy(bytes, content, 0, (int)count);
                return content;
            }
            finally
            {
                Native.quarnex_free(bytes);
            }
        }

        // The bytes of the entry that extraction writes at `outputPath` (see Find());
        // QuarnexException with QuarnexStatus.NotFound when there is none.
        public byte[] Read(string outputPath)
        {
            QuarnexEntry entry = Find(outputPath);
            if (entry == null) throw new QuarnexException(QuarnexStatus.NotFound, "no entry is written at " + outputPath);
            return Read(entry.Index);
        }

        // The entry's bytes in pieces, for entries too large to hold at once.
        public QuarnexEntryStream OpenStream(int index)
        {
            CheckIndex(index);
            lock (gate)
            {
                StreamHandle stream;
                int status = Native.quarnex_stream_open(Handle, (UIntPtr)(uint)index, out stream);
                if (status != (int)QuarnexStatus.Ok)
                {
                    stream.Dispose();
                    Check(status, true);
                }
                return new QuarnexEntryStream(stream, index);
            }
        }

        // Writes the chosen entries below `folder`, which must exist, never through a link or
        // into what stands there already; a later entry of one file replaces an earlier one.
        // `progress` hears every event, on the calling thread, in table order. An entry that
        // fails does not stop the run: it is reported and counted. A cancellation stops the
        // run (entries under way leave nothing of themselves) with OperationCanceledException,
        // unless every entry was done by then; an exception thrown by `progress` or by
        // options.Include stops it too, and is thrown again once the library has returned.
        // QuarnexException when extraction cannot begin or go on (FolderUnusable,
        // DecoderUnavailable).
        public ExtractSummary Extract(string folder, ExtractOptions options = null, IProgress<ExtractEvent> progress = null,
                                      CancellationToken cancellation = default(CancellationToken))
        {
            if (folder == null) throw new ArgumentNullException("folder");
            byte[] utf8Folder = OnWindows ? null : Utf8.Terminated(folder, "folder");
            string wideFolder = OnWindows ? Utf8.WithoutNul(folder, "folder") : null;
            return Run(options, progress, cancellation, (ref Native.ExtractOptionsData native, Native.ExtractCallback callback) =>
                OnWindows ? Native.quarnex_extract_w(Handle, wideFolder, ref native, callback, IntPtr.Zero)
                          : Native.quarnex_extract(Handle, utf8Folder, ref native, callback, IntPtr.Zero));
        }

        // Reads and inflates the chosen entries as Extract() does and writes nothing: the
        // events are those of an extraction into an empty folder.
        public ExtractSummary Test(ExtractOptions options = null, IProgress<ExtractEvent> progress = null,
                                   CancellationToken cancellation = default(CancellationToken))
        {
            return Run(options, progress, cancellation, (ref Native.ExtractOptionsData native, Native.ExtractCallback callback) =>
                Native.quarnex_test(Handle, ref native, callback, IntPtr.Zero));
        }

        delegate int NativeRun(ref Native.ExtractOptionsData options, Native.ExtractCallback callback);

        ExtractSummary Run(ExtractOptions options, IProgress<ExtractEvent> progress, CancellationToken cancellation,
                           NativeRun call)
        {
            options = options ?? new ExtractOptions();
            if (options.Workers < 0) throw new ArgumentOutOfRangeException("options", "Workers cannot be negative");
            if (options.ProgressBytes < 0) throw new ArgumentOutOfRangeException("options", "ProgressBytes cannot be negative");
            cancellation.ThrowIfCancellationRequested();
            lock (gate)
            {
                // The chooser is handed entries, which must be read before the run.
                var run = new ExtractionRun(options.Include == null ? null : Entries, options, progress, cancellation);
                Native.ExtractOptionsData native = run.NativeOptions();
                int status = call(ref native, run.EventCallback);
                run.KeepAlive();
                return run.Conclude(status, Problem, LastSummary);
            }
        }

        // One extraction: the callbacks the library calls, and what they came to. No exception
        // may pass back into the library, so each callback catches what the caller's code
        // throws, asks the library to stop, and the exception is thrown again after it.
        sealed class ExtractionRun
        {
            // Without progress events a cancellation would be heard only between entries;
            // these come often enough to hear it within a large entry, and go unreported.
            const long CancelCheckBytes = 1 << 20;

            readonly IReadOnlyList<QuarnexEntry> entries;
            // The options as they were when the run began.
            readonly int workers;
            readonly bool keepExisting;
            readonly Func<QuarnexEntry, bool> include;
            readonly long progressBytes;
            readonly IProgress<ExtractEvent> progress;
            readonly CancellationToken cancellation;
            ExceptionDispatchInfo failure;

            internal readonly Native.ExtractCallback EventCallback;
            readonly Native.ChooseCallback chooseCallback;

            internal ExtractionRun(IReadOnlyList<QuarnexEntry> entries, ExtractOptions options,
                                   IProgress<ExtractEvent> progress, CancellationToken cancellation)
            {
                this.entries = entries;
                workers = options.Workers;
                keepExisting = options.KeepExisting;
                include = options.Include;
                progressBytes = options.ProgressBytes;
                this.progress = progress;
                this.cancellation = cancellation;
                EventCallback = OnEvent;
                chooseCallback = entries == null ? null : new Native.ChooseCallback(OnChoose);
            }

            internal Native.ExtractOptionsData NativeOptions()
            {
                long asked = progressBytes > 0 ? progressBytes : cancellation.CanBeCanceled ? CancelCheckBytes : 0;
                return new Native.ExtractOptionsData
                {
                    Size = (UIntPtr)(uint)Marshal.SizeOf(typeof(Native.ExtractOptionsData)),
                    Workers = (UIntPtr)(uint)workers,
                    Choose = chooseCallback == null ? IntPtr.Zero : Marshal.GetFunctionPointerForDelegate(chooseCallback),
                    ProgressBytes = (ulong)asked,
                    KeepExisting = keepExisting ? 1 : 0,
                };
            }

            // The library holds the callbacks' native entry points until it returns.
            internal void KeepAlive()
            {
                GC.KeepAlive(EventCallback);
                GC.KeepAlive(chooseCallback);
            }

            int OnEvent(IntPtr nativeEvent, IntPtr user)
            {
                try
                {
                    if (failure != null) return 1;
                    var data = (Native.ExtractEventData)Marshal.PtrToStructure(nativeEvent, typeof(Native.ExtractEventData));
                    bool reported = data.Kind != (int)ExtractEventKind.Progress || progressBytes > 0;
                    if (reported && progress != null) progress.Report(new ExtractEvent(ref data));
                    return cancellation.IsCancellationRequested ? 1 : 0;
                }
                catch (Exception e)
                {
                    failure = ExceptionDispatchInfo.Capture(e);
                    return 1;
                }
            }

            // A chooser cannot stop the run: after a failure it declines every entry, and the
            // next event stops the run.
            int OnChoose(UIntPtr index, IntPtr user)
            {
                try
                {
                    return failure == null && include(entries[(int)index.ToUInt64()]) ? 1 : 0;
                }
                catch (Exception e)
                {
                    failure = ExceptionDispatchInfo.Capture(e);
                    return 0;
                }
            }

            internal ExtractSummary Conclude(int status, Func<string> problem, Func<ExtractSummary> summary)
            {
                if (failure != null) failure.Throw();
                if (status == (int)QuarnexStatus.Interrupted && cancellation.IsCancellationRequested)
                    throw new OperationCanceledException(cancellation);
                if (status != (int)QuarnexStatus.Ok) throw new QuarnexException((QuarnexStatus)status, problem());
                return summary();
            }
        }

        static bool OnWindows
        {
            get { return Environment.OSVersion.Platform == PlatformID.Win32NT; }
        }

        ArchiveHandle Handle
        {
            get
            {
                if (handle.IsClosed) throw new ObjectDisposedException("QuarnexArchive");
                return handle;
            }
        }

        // What the last extraction or test on the handle did, as the library counted it.
        ExtractSummary LastSummary()
        {
            var data = new Native.SummaryData { Size = (UIntPtr)(uint)Marshal.SizeOf(typeof(Native.SummaryData)) };
            Check(Native.quarnex_archive_summary(Handle, ref data), false);
            return new ExtractSummary
            {
                Written = (long)data.Written.ToUInt64(),
                Failed = (long)data.Failed.ToUInt64(),
                Skipped = (long)data.Skipped.ToUInt64(),
                Kept = (long)data.Kept.ToUInt64(),
                Interrupted = (long)data.Interrupted.ToUInt64(),
                BytesWritten = (long)data.BytesWritten,
            };
        }

        string Problem()
        {
            return Utf8.TextAt(Native.quarnex_archive_problem(Handle));
        }

        // Throws for a status other than Ok, with the archive's words where the call leaves
        // them there.
        void Check(int status, bool withProblem)
        {
            if (status != (int)QuarnexStatus.Ok)
                throw new QuarnexException((QuarnexStatus)status, withProblem ? Problem() : "");
        }

        void CheckIndex(int index)
        {
            if (index < 0 || index >= Entries.Count) throw new ArgumentOutOfRangeException("index", index, "no entry at that index");
        }

        QuarnexEntry Found(int status, UIntPtr index)
        {
            if (status == (int)QuarnexStatus.NotFound) return null;
            if (status != (int)QuarnexStatus.Ok) throw new QuarnexException((QuarnexStatus)status, "");
            return Entries[(int)index.ToUInt64()];
        }

        static byte[] Padded(byte[] bytes)
        {
            var padded = new byte[bytes.Length + 1];
            Buffer.BlockCopy(bytes, 0, padded, 0, bytes.Length);
            return padded;
        }

        // The entries, as a list that makes them when they are read.
        IReadOnlyList<QuarnexEntry> ReadEntries()
        {
            UIntPtr count;
            Check(Native.quarnex_archive_entry_count(Handle, out count), false);
            return new EntryView(this, (int)count.ToUInt64());
        }

        // How many entries one call into the library makes at once: few calls for a walk
        // through all of them, and a bounded number held, whatever the archive.
        const int EntryBlock = 1024;

        // Entries: made from the library when they are asked for, a block of them at a time,
        // so that an archive of a million entries costs no more than its tables.
        sealed class EntryView : IReadOnlyList<QuarnexEntry>
        {
            readonly QuarnexArchive archive;
            readonly int count;
            int blockFirst = -1;
            List<QuarnexEntry> block;

            internal EntryView(QuarnexArchive archive, int count)
            {
                this.archive = archive;
                this.count = count;
            }

            public int Count { get { return count; } }

            public QuarnexEntry this[int index]
            {
                get
                {
                    if (index < 0 || index >= count) throw new ArgumentOutOfRangeException("index", index, "no entry at that index");
                    int first = index - index % EntryBlock;
                    return BlockAt(first)[index - first];
                }
            }

            // The block that begins at `first`, made unless it is the one made last (which a
            // walk and the reads of its entries share).
            List<QuarnexEntry> BlockAt(int first)
            {
                lock (archive.gate)
                {
                    if (first != blockFirst)
                    {
                        block = archive.ReadBlock(first, Math.Min(EntryBlock, count - first));
                        blockFirst = first;
                    }
                    return block;
                }
            }

            // A walk takes each block once, and its entries from it without a lock each.
            public IEnumerator<QuarnexEntry> GetEnumerator()
            {
                for (int first = 0; first < count; first += EntryBlock)
                {
                    List<QuarnexEntry> entries = BlockAt(first);
                    for (int i = 0; i < entries.Count; i++) yield return entries[i];
                }
            }

            System.Collections.IEnumerator System.Collections.IEnumerable.GetEnumerator()
            {
                return GetEnumerator();
            }
        }

        // `count` entries from `first` on, from one call into the library
        // (quarnex_entries_pack): the numbers in records of nine 32-bit fields, the texts one
        // after the other.
        List<QuarnexEntry> ReadBlock(int first, int count)
        {
            var records = new int[(long)count * RecordFields];
            var from = (UIntPtr)(uint)first;
            var counted = (UIntPtr)(uint)count;
            UIntPtr textSize;
            GCHandle pinnedRecords = GCHandle.Alloc(records, GCHandleType.Pinned);
            byte[] text;
            try
            {
                IntPtr at = pinnedRecords.AddrOfPinnedObject();
                var recordSize = (UIntPtr)(uint)(RecordFields * sizeof(int));
                Check(Native.quarnex_entries_pack(Handle, from, counted, at, recordSize, null, UIntPtr.Zero,
                                                  out textSize), false);
                text = new byte[textSize.ToUInt64() + 1]; // one more: never an empty array's null
                Check(Native.quarnex_entries_pack(Handle, from, counted, at, recordSize, text, textSize,
                                                  out textSize), false);
            }
            finally
            {
                pinnedRecords.Free();
            }
            var read = new List<QuarnexEntry>(count);
            int position = 0;
            for (int i = 0; i < count; i++)
            {
                int r = i * RecordFields;
                int pathsLength = records[r] + records[r + 1] + records[r + 2];
                var entry = new QuarnexEntry(this, first + i, text, position, records[r], records[r + 1], records[r + 2]);
                position += pathsLength;
                entry.Method = (uint)records[r + 4];
                entry.StoredSize = (uint)records[r + 5];
                entry.DataOffset = (uint)records[r + 6];
                entry.DeclaredSize = records[r + 7];
                entry.Outcome = (EntryOutcome)records[r + 8];
                entry.SkipReason = records[r + 3] == 0 ? "" : Encoding.UTF8.GetString(text, position, records[r + 3]);
                position += records[r + 3];
                read.Add(entry);
            }
            return read;
        }

        // quarnex_entry_record: nine 32-bit fields.
        const int RecordFields = 9;
    }

    // An entry's bytes, inflated when it is deflated, read in pieces: a forward-only Stream.
    // A failure to produce the rest of them is an EntryException from Read().
    public sealed class QuarnexEntryStream : Stream
    {
        readonly StreamHandle handle;

        internal QuarnexEntryStream(StreamHandle handle, int index)
        {
            this.handle = handle;
            Index = index;
        }

        public int Index { get; }

        public override bool CanRead { get { return !handle.IsClosed; } }
        public override bool CanSeek { get { return false; } }
        public override bool CanWrite { get { return false; } }
        public override long Length { get { throw new NotSupportedException(); } }

        public override long Position
        {
            get { throw new NotSupportedException(); }
            set { throw new NotSupportedException(); }
        }

        public override int Read(byte[] buffer, int offset, int count)
        {
            if (buffer == null) throw new ArgumentNullException("buffer");
            if (offset < 0 || count < 0 || count > buffer.Length - offset)
                throw new ArgumentOutOfRangeException("count", "offset and count must lie within the buffer");
            if (handle.IsClosed) throw new ObjectDisposedException("QuarnexEntryStream");
            if (count == 0) return 0;
            GCHandle pinned = GCHandle.Alloc(buffer, GCHandleType.Pinned);
            try
            {
                UIntPtr got;
                int status = Native.quarnex_stream_read(handle, IntPtr.Add(pinned.AddrOfPinnedObject(), offset),
                                                        (UIntPtr)(uint)count, out got);
                if (status == (int)QuarnexStatus.EntryFailed)
                    throw new EntryException(Index, Utf8.TextAt(Native.quarnex_stream_error(handle)));
                if (status != (int)QuarnexStatus.Ok)
                    throw new QuarnexException((QuarnexStatus)status, Utf8.TextAt(Native.quarnex_stream_error(handle)));
                return (int)got.ToUInt32();
            }
            finally
            {
                pinned.Free();
            }
        }

        public override void Flush()
        {
        }

        public override long Seek(long offset, SeekOrigin origin)
        {
            throw new NotSupportedException();
        }

        public override void SetLength(long value)
        {
            throw new NotSupportedException();
        }

        public override void Write(byte[] buffer, int offset, int count)
        {
            throw new NotSupportedException();
        }

        protected override void Dispose(bool disposing)
        {
            if (disposing) handle.Dispose();
            base.Dispose(disposing);
        }
    }

    // The handles close themselves when they are disposed or collected, whichever comes first.
    sealed class ArchiveHandle : SafeHandleZeroOrMinusOneIsInvalid
    {
        public ArchiveHandle() : base(true)
        {
        }

        protected override bool ReleaseHandle()
        {
            Native.quarnex_archive_close(handle);
            return true;
        }
    }

    sealed class StreamHandle : SafeHandleZeroOrMinusOneIsInvalid
    {
        public StreamHandle() : base(true)
        {
        }

        protected override bool ReleaseHandle()
        {
            Native.quarnex_stream_close(handle);
            return true;
        }
    }

    // Text crosses the boundary as UTF-8 bytes, marshalled here by hand: the runtimes'
    // own marshalling of strings differs (ANSI on .NET Framework, UTF-8 on Mono).
    static class Utf8
    {
        static readonly Encoding Strict = new UTF8Encoding(false, true);

        // `text` as the NUL-terminated UTF-8 a char* parameter takes.
        internal static byte[] Terminated(string text, string parameter)
        {
            WithoutNul(text, parameter);
            byte[] bytes = Encode(text, parameter);
            Array.Resize(ref bytes, bytes.Length + 1);
            return bytes;
        }

        internal static string WithoutNul(string text, string parameter)
        {
            if (text == null) throw new ArgumentNullException(parameter);
            if (text.IndexOf('\0') >= 0) throw new ArgumentException("the text holds a NUL character", parameter);
            return text;
        }

        internal static byte[] Encode(string text, string parameter)
        {
            if (text == null) throw new ArgumentNullException(parameter);
            try
            {
                return Strict.GetBytes(text);
            }
            catch (EncoderFallbackException e)
            {
                throw new ArgumentException("the text is not valid UTF-16 (a lone surrogate)", parameter, e);
            }
        }

        internal static string Decode(byte[] bytes)
        {
            return Encoding.UTF8.GetString(bytes);
        }

        internal static byte[] BytesAt(IntPtr pointer, ulong length)
        {
            var bytes = new byte[length];
            if (length > 0) Marshal.Copy(pointer, bytes, 0, bytes.Length);
            return bytes;
        }

        // The bytes of a NUL-terminated string.
        internal static byte[] BytesAt(IntPtr pointer)
        {
            if (pointer == IntPtr.Zero) return new byte[0];
            int length = 0;
            while (Marshal.ReadByte(pointer, length) != 0) length++;
            return BytesAt(pointer, (ulong)length);
        }

        internal static string TextAt(IntPtr pointer)
        {
            return Decode(BytesAt(pointer));
        }
    }

    // The C interface, declared as quarnex_c.h declares it: cdecl everywhere (the default
    // of P/Invoke on 32-bit Windows is stdcall), size_t as UIntPtr, handles as SafeHandles.
    static class Native
    {
        const string Library = "quarnex";

        [StructLayout(LayoutKind.Sequential)]
        internal struct ExtractOptionsData
        {
            public UIntPtr Size; // how many bytes of the options this side knows
            public UIntPtr Workers;
            public IntPtr Choose;
            public ulong ProgressBytes;
            public int KeepExisting;
        }

        [StructLayout(LayoutKind.Sequential)]
        internal struct ExtractEventData
        {
            public int Kind;
            public UIntPtr Index;
            public IntPtr Path;
            public UIntPtr PathLength;
            public IntPtr Reason;
            public uint StoredSize;
            public ulong BytesConsumed;
            public ulong BytesWritten;
            public int Fault;
        }

        [StructLayout(LayoutKind.Sequential)]
        internal struct SummaryData
        {
            public UIntPtr Size; // likewise
            public UIntPtr Written;
            public UIntPtr Failed;
            public UIntPtr Skipped;
            public UIntPtr Kept;
            public UIntPtr Interrupted;
            public ulong BytesWritten;
        }

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate int ExtractCallback(IntPtr extractEvent, IntPtr user);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate int ChooseCallback(UIntPtr index, IntPtr user);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr quarnex_status_string(int status);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr quarnex_version();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int quarnex_archive_open(byte[] utf8Path, out ArchiveHandle archive);

        // Windows only.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        internal static extern int quarnex_archive_open_w(string path, out ArchiveHandle archive);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int quarnex_archive_from_memory(byte[] bytes, UIntPtr size, out ArchiveHandle archive);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void quarnex_archive_close(IntPtr archive);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr quarnex_archive_problem(ArchiveHandle archive);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int quarnex_archive_entry_count(ArchiveHandle archive, out UIntPtr count);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int quarnex_archive_declared_file_count(ArchiveHandle archive, out int count);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int quarnex_entry_directory(ArchiveHandle archive, UIntPtr index, out IntPtr bytes, out UIntPtr length);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int quarnex_entry_name(ArchiveHandle archive, UIntPtr index, out IntPtr bytes, out UIntPtr length);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int quarnex_entry_method(ArchiveHandle archive, UIntPtr index, out uint method);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int quarnex_entry_stored_size(ArchiveHandle archive, UIntPtr index, out uint size);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int quarnex_entry_data_offset(ArchiveHandle archive, UIntPtr index, out uint offset);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int quarnex_entry_declared_size(ArchiveHandle archive, UIntPtr index, out int size);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int quarnex_entry_output_path(ArchiveHandle archive, UIntPtr index, out IntPtr path);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int quarnex_entry_outcome(ArchiveHandle archive, UIntPtr index, out int outcome);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int quarnex_entry_skip_reason(ArchiveHandle archive, UIntPtr index, out IntPtr reason);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int quarnex_archive_find(ArchiveHandle archive, byte[] utf8Path, out UIntPtr index);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int quarnex_archive_find_name(ArchiveHandle archive, byte[] directory, UIntPtr directoryLength,
                                                             byte[] name, UIntPtr nameLength, out UIntPtr index);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int quarnex_entry_read(ArchiveHandle archive, UIntPtr index, out IntPtr bytes, out UIntPtr size);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void quarnex_free(IntPtr bytes);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int quarnex_entry_read_into(ArchiveHandle archive, UIntPtr index, IntPtr buffer,
                                                           UIntPtr capacity, out UIntPtr size);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int quarnex_archive_summary(ArchiveHandle archive, ref SummaryData summary);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int quarnex_entries_pack(ArchiveHandle archive, UIntPtr first, UIntPtr count, IntPtr records,
                                                        UIntPtr recordSize, byte[] text, UIntPtr textCapacity,
                                                        out UIntPtr textSize);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int quarnex_entries_read(ArchiveHandle archive, UIntPtr first, UIntPtr count, IntPtr buffer,
                                                        UIntPtr capacity, IntPtr sizes, out UIntPtr done);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int quarnex_stream_open(ArchiveHandle archive, UIntPtr index, out StreamHandle stream);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int quarnex_stream_read(StreamHandle stream, IntPtr buffer, UIntPtr size, out UIntPtr got);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr quarnex_stream_error(StreamHandle stream);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void quarnex_stream_close(IntPtr stream);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int quarnex_extract(ArchiveHandle archive, byte[] utf8Folder, ref ExtractOptionsData options,
                                                   ExtractCallback callback, IntPtr user);

        // Windows only.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        internal static extern int quarnex_extract_w(ArchiveHandle archive, string folder, ref ExtractOptionsData options,
                                                     ExtractCallback callback, IntPtr user);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int quarnex_test(ArchiveHandle archive, ref ExtractOptionsData options, ExtractCallback callback,
                                                IntPtr user);
    }
}
