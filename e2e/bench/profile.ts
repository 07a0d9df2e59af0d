// Reading Chromium's CPU profile (the DevTools protocol's Profiler.stop answer) for the benchmarks.

export interface CpuProfile {
  nodes: { id: number; callFrame: { functionName: string; url: string; lineNumber: number } }[];
  samples: number[];
  timeDeltas: number[];
}

/** The functions that took the most main-thread time of their own (ms), idle time left out. */
export function topSelfTime(profile: CpuProfile, count: number): [string, number][] {
  const selfTime = new Map<string, number>();
  const dt = new Map<number, number>();
  profile.samples.forEach((id, i) => dt.set(id, (dt.get(id) ?? 0) + (profile.timeDeltas[i] ?? 0)));
  for (const node of profile.nodes) {
    const name = `${node.callFrame.functionName || '(anonymous)'} ${node.callFrame.url.split('/').pop()}:${node.callFrame.lineNumber}`;
    selfTime.set(name, (selfTime.get(name) ?? 0) + (dt.get(node.id) ?? 0) / 1000);
  }
  return [...selfTime.entries()].filter(([name]) => !name.startsWith('(idle)')).sort((a, b) => b[1] - a[1]).slice(0, count);
}
