// The picture of one nebula: its draws taken in painting order (blobs, streaks, the core glow)
// as a plan of plain numbers, then painted from that plan onto a canvas.
import { CanvasTexture } from 'three';

/** A colour as red, green and blue from 0 to 255. */
export type Rgb = readonly [number, number, number];

export const NEBULA_TEXTURE_SIZE = 512;

export interface NebulaBlob {
  color: Rgb;
  cx: number;
  cy: number;
  rx: number;
  ry: number;
  turn: number;
  a: number;
}

export interface NebulaStreak {
  color: Rgb;
  x0: number;
  y0: number;
  x1: number;
  y1: number;
  qx: number;
  qy: number;
  a: number;
  width: number;
}

export interface NebulaPaint {
  blobs: NebulaBlob[];
  streaks: NebulaStreak[];
  core: { color: Rgb; gx: number; gy: number; gr: number };
}

/** Takes the draws of one nebula picture, in painting order, without painting anything. */
export function planNebulaTexture(u: () => number, palette: readonly Rgb[]): NebulaPaint {
  const S = NEBULA_TEXTURE_SIZE;
  const pick = (): Rgb => palette[Math.floor(u() * palette.length)];
  const blobs: NebulaBlob[] = [];
  const n = 5 + Math.floor(5 * u());
  for (let i = 0; i < n; i++) {
    const color = pick();
    const cx = (0.2 + 0.6 * u()) * S;
    const cy = (0.2 + 0.6 * u()) * S;
    const rx = (0.08 + 0.3 * u()) * S;
    const ry = rx * (0.4 + 0.9 * u());
    const turn = Math.PI * u();
    const a = 0.02 + 0.05 * u();
    blobs.push({ color, cx, cy, rx, ry, turn, a });
  }
  const streaks: NebulaStreak[] = [];
  const m = 3 + Math.floor(4 * u());
  for (let i = 0; i < m; i++) {
    const color = pick();
    const x0 = (0.1 + 0.8 * u()) * S;
    const y0 = (0.1 + 0.8 * u()) * S;
    const x1 = (0.1 + 0.8 * u()) * S;
    const y1 = (0.1 + 0.8 * u()) * S;
    const qx = (0.1 + 0.8 * u()) * S;
    const qy = (0.1 + 0.8 * u()) * S;
    const a = 0.015 + 0.03 * u();
    const width = 0.5 + 1.5 * u();
    streaks.push({ color, x0, y0, x1, y1, qx, qy, a, width });
  }
  const gx = (0.3 + 0.4 * u()) * S;
  const gy = (0.3 + 0.4 * u()) * S;
  const gr = (0.02 + 0.06 * u()) * S;
  return { blobs, streaks, core: { color: palette[0], gx, gy, gr } };
}

/** A colour with its alpha written to three decimals. */
function rgba(c: Rgb, alpha: number): string {
  return `rgba(${c[0]},${c[1]},${c[2]},${Math.round(alpha * 1000) / 1000})`;
}

/** Paints a planned nebula picture onto a 2D context of a 512 × 512 canvas. */
export function drawNebula(ctx: CanvasRenderingContext2D, paint: NebulaPaint): void {
  const S = NEBULA_TEXTURE_SIZE;
  ctx.clearRect(0, 0, S, S);
  for (const b of paint.blobs) {
    ctx.save();
    ctx.translate(b.cx, b.cy);
    ctx.rotate(b.turn);
    ctx.scale(1, b.ry / b.rx);
    const g = ctx.createRadialGradient(0, 0, 0, 0, 0, b.rx);
    g.addColorStop(0, rgba(b.color, 1.6 * b.a));
    g.addColorStop(0.4, rgba(b.color, 0.7 * b.a));
    g.addColorStop(0.75, rgba(b.color, 0.2 * b.a));
    g.addColorStop(1, rgba(b.color, 0));
    ctx.fillStyle = g;
    ctx.beginPath();
    ctx.arc(0, 0, b.rx, 0, Math.PI * 2);
    ctx.fill();
    ctx.restore();
  }
  for (const s of paint.streaks) {
    const g = ctx.createLinearGradient(s.x0, s.y0, s.x1, s.y1);
    g.addColorStop(0, rgba(s.color, 0));
    g.addColorStop(0.4, rgba(s.color, s.a));
    g.addColorStop(0.6, rgba(s.color, s.a));
    g.addColorStop(1, rgba(s.color, 0));
    ctx.strokeStyle = g;
    ctx.lineWidth = s.width;
    ctx.beginPath();
    ctx.moveTo(s.x0, s.y0);
    ctx.quadraticCurveTo(s.qx, s.qy, s.x1, s.y1);
    ctx.stroke();
  }
  const { color: c, gx, gy, gr } = paint.core;
  const core = ctx.createRadialGradient(gx, gy, 0, gx, gy, gr);
  core.addColorStop(0, 'rgba(255,255,255,0.1)');
  core.addColorStop(0.4, rgba([Math.min(c[0] + 60, 255), Math.min(c[1] + 60, 255), Math.min(c[2] + 60, 255)], 0.06));
  core.addColorStop(1, rgba(c, 0));
  ctx.fillStyle = core;
  ctx.fillRect(0, 0, S, S);
  // Keep the paint only inside a soft disc: whole within 128 px, gone at 256 px and beyond.
  ctx.globalCompositeOperation = 'destination-in';
  const fade = ctx.createRadialGradient(S / 2, S / 2, S / 4, S / 2, S / 2, S / 2);
  fade.addColorStop(0, 'rgba(0,0,0,1)');
  fade.addColorStop(0.7, 'rgba(0,0,0,0.8)');
  fade.addColorStop(1, 'rgba(0,0,0,0)');
  ctx.fillStyle = fade;
  ctx.fillRect(0, 0, S, S);
  ctx.globalCompositeOperation = 'source-over';
}

/** One nebula picture; the texture keeps the canvas values as they are (no sRGB decoding), like the star colours. */
export function nebulaTextureFromPlan(paint: NebulaPaint): CanvasTexture {
  const canvas = document.createElement('canvas');
  canvas.width = NEBULA_TEXTURE_SIZE;
  canvas.height = NEBULA_TEXTURE_SIZE;
  const ctx = canvas.getContext('2d');
  if (ctx) drawNebula(ctx, paint);
  return new CanvasTexture(canvas);
}
