// The C# side of the bindings' timings (bench/bindings/run.sh), as bench/bindings/cpp.cpp:
//   mono Bindings.exe list|read ARCHIVE.bfs
// prints "MILLISECONDS CHECKSUM" for the same work through the C# binding.

using System;
using System.Diagnostics;
using Quarnex;

static class Bindings
{
    static int Main(string[] args)
    {
        if (args.Length != 2 || (args[0] != "list" && args[0] != "read"))
        {
            Console.Error.WriteLine("usage: Bindings.exe list|read ARCHIVE.bfs");
            return 2;
        }
        var clock = Stopwatch.StartNew();
        long total = 0;
        using (QuarnexArchive archive = QuarnexArchive.Open(args[1]))
        {
            foreach (QuarnexEntry entry in archive.Entries)
            {
                if (args[0] == "read")
                {
                    total += archive.Read(entry.Index).Length; // as earlier versions have it too
                    continue;
                }
                total += entry.DirectoryBytes.Length + entry.NameBytes.Length + entry.OutputPathBytes.Length +
                         entry.SkipReason.Length + entry.StoredSize + entry.Method + (int)entry.Outcome;
            }
        }
        Console.WriteLine("{0:F1} {1}", clock.Elapsed.TotalMilliseconds, total);
        return 0;
    }
}
