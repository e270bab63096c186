// Lists a bfs1 archive through the C# binding, reads its largest entry, and extracts it into
// a folder with a line per entry:
//   mono Example.exe ARCHIVE.bfs [FOLDER]
// The listing's lines are those of the C++ example (examples/list.cpp). Ctrl-C stops the
// extraction: what was under way leaves nothing behind.
//
// Built with Mono, beside Quarnex.dll and Quarnex.dll.config:
//   mcs -target:library -out:Quarnex.dll Quarnex.cs
//   mcs -r:Quarnex.dll -out:Example.exe Example.cs

using System;
using System.IO;
using System.Security.Cryptography;
using System.Text;
using System.Threading;
using Quarnex;

static class Example
{
    static int Main(string[] args)
    {
        if (args.Length < 1 || args.Length > 2)
        {
            Console.Error.WriteLine("usage: Example ARCHIVE.bfs [FOLDER]");
            return 2;
        }
        try
        {
            using (QuarnexArchive archive = QuarnexArchive.Open(args[0]))
            {
                List(archive);
                ReadLargest(archive);
                return args.Length == 2 ? Extract(archive, args[1]) : 0;
            }
        }
        catch (QuarnexException e)
        {
            Console.Error.WriteLine(args[0] + ": " + e.Message);
            return 1;
        }
    }

    static void List(QuarnexArchive archive)
    {
        foreach (QuarnexEntry entry in archive.Entries)
        {
            string method = entry.Deflated ? "deflated" : "stored";
            string where = entry.Extracted ? entry.OutputPath : "(skipped: " + entry.SkipReason + ")";
            Console.WriteLine("{0,-8} {1,10} {2,10} {3}", method, entry.StoredSize, entry.DeclaredSize, where);
        }
    }

    static void ReadLargest(QuarnexArchive archive)
    {
        QuarnexEntry largest = null;
        foreach (QuarnexEntry entry in archive.Entries)
            if (entry.Extracted && (largest == null || entry.StoredSize > largest.StoredSize)) largest = entry;
        if (largest == null) return;
        try
        {
            byte[] content = largest.Read();
            Console.WriteLine("read {0}: {1} bytes, SHA-256 {2}", largest.OutputPath, content.Length, Sha256(content));
        }
        catch (EntryException e)
        {
            Console.WriteLine("read {0}: failed: {1}", largest.OutputPath, e.Message);
        }
    }

    static string Sha256(byte[] content)
    {
        using (SHA256 sha = SHA256.Create())
        {
            var hex = new StringBuilder();
            foreach (byte b in sha.ComputeHash(content)) hex.Append(b.ToString("x2"));
            return hex.ToString();
        }
    }

    // A line for each entry's end and progress, under the path it is written at.
    static void Report(QuarnexEntry entry, ExtractEvent e)
    {
        string path = entry.Extracted ? entry.OutputPath : e.Path;
        switch (e.Kind)
        {
            case ExtractEventKind.Progress:
                Console.WriteLine("{0}: {1} of {2} bytes", path, e.BytesConsumed, e.StoredSize);
                break;
            case ExtractEventKind.Finished:
                Console.WriteLine("{0}: ok, {1} bytes", path, e.BytesWritten);
                break;
            case ExtractEventKind.Skipped:
            case ExtractEventKind.Failed:
                Console.WriteLine("{0}: {1}: {2}", path, e.Kind == ExtractEventKind.Skipped ? "skipped" : "failed", e.Reason);
                break;
            case ExtractEventKind.Interrupted:
                Console.WriteLine("{0}: interrupted", path);
                break;
        }
    }

    // 0: every entry written; 3: some were not; 130: stopped by Ctrl-C.
    static int Extract(QuarnexArchive archive, string folder)
    {
        Directory.CreateDirectory(folder);
        using (var stop = new CancellationTokenSource())
        {
            ConsoleCancelEventHandler onCtrlC = (sender, e) =>
            {
                e.Cancel = true; // the run ends itself, cleanly
                stop.Cancel();
            };
            Console.CancelKeyPress += onCtrlC;
            try
            {
                var options = new ExtractOptions { ProgressBytes = 64 * 1024 };
                var progress = new ProgressCallback(e => Report(archive.Entries[e.Index], e));
                ExtractSummary summary = archive.Extract(folder, options, progress, stop.Token);
                Console.WriteLine("Extracted {0} files into {1} ({2} failed, {3} skipped)", summary.Written, folder,
                                  summary.Failed, summary.Skipped);
                return summary.Failed + summary.Skipped == 0 ? 0 : 3;
            }
            catch (OperationCanceledException)
            {
                Console.WriteLine("Stopped: entries under way left nothing behind");
                return 130;
            }
            finally
            {
                Console.CancelKeyPress -= onCtrlC;
            }
        }
    }
}
