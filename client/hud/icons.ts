// The HUD's vector icons: each is drawn in a 24 × 24 view box, stroked, never filled.
const SVG_NS = 'http://www.w3.org/2000/svg';

export type IconShape =
  | { kind: 'path'; d: string }
  | { kind: 'circle'; cx: number; cy: number; r: number };

const path = (d: string): IconShape => ({ kind: 'path', d });
const circle = (cx: number, cy: number, r: number): IconShape => ({ kind: 'circle', cx, cy, r });

export const HudIcons: Readonly<Record<string, readonly IconShape[]>> = {
  credit: [circle(12, 12, 9), path('M15.5 8.5a4 4 0 1 0 0 7'), path('M9 9h3M9 12h3M9 15h3')],
  ore: [path('M6 9L12 4l6 5-3 11H9Z'), path('M9 9l3 4 3-4'), path('M12 13v7')],
  metal: [path('M4 8h16l-3 12H7Z'), path('M4 8l3-4h10l3 4'), path('M9 12h6')],
  water: [path('M12 3C8 9 5 12 5 15a7 7 0 0 0 14 0C19 12 16 9 12 3Z'), path('M9 15a3 3 0 0 0 3 3')],
  energy: [path('M13 3L5 14h6l-2 7 10-12h-6Z')],
  grain: [
    path('M12 21V8'),
    path('M12 8C9 8 7 6 7 3c3 0 5 2 5 5'),
    path('M12 8c3 0 5-2 5-5-3 0-5 2-5 5'),
    path('M12 12C9 12 7 10 7 7'),
    path('M12 12c3 0 5-2 5-5'),
    path('M12 16C9 16 7 14 7 11'),
    path('M12 16c3 0 5-2 5-5'),
  ],
  research: [circle(11, 11, 6), path('M15.5 15.5L21 21'), path('M11 8v6M8 11h6')],
  market: [path('M3 6h18l-2 5H5Z'), path('M5 11v9h14V11'), path('M10 16h4')],
  fleet: [path('M3 17L12 4l9 13h-4L12 11 7 17Z'), path('M9 20h6')],
  empire: [path('M4 20h16'), path('M6 20V11H4l8-6 8 6h-2v9'), path('M10 20v-6h4v6')],
  mine: [path('M3 20h18'), path('M5 20L9 10h6l4 10'), path('M9 14h6'), path('M12 10V6M10 6h4')],
  alert: [path('M12 3l10 17H2Z'), path('M12 10v5M12 17v1')],
  settings: [
    circle(12, 12, 3),
    path('M12 3v3M12 18v3M3 12h3M18 12h3M5.5 5.5l2.1 2.1M16.4 16.4l2.1 2.1M5.5 18.5l2.1-2.1M16.4 7.6l2.1-2.1'),
  ],
  pulse: [path('M3 12h4l2-6 4 12 2-6h6')],
  rocket: [path('M12 3c4 4 5 8 5 11h-4l-2 7-2-7H7c0-3 1-7 5-11Z'), circle(12, 10, 1.5)],
  plus: [path('M12 5v14M5 12h14')],
};

/**
 * The named icon as an inline SVG element, `size` pixels square, stroked in `color`. A name that is
 * not in the set gives an empty icon of the same size, so a layout never shifts.
 */
export function icon(name: string, size = 24, color = 'currentColor'): SVGSVGElement {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('class', 'hud-icon');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('width', String(size));
  svg.setAttribute('height', String(size));
  svg.setAttribute('fill', 'none');
  svg.setAttribute('stroke', color);
  svg.setAttribute('stroke-width', '1.6');
  svg.setAttribute('stroke-linecap', 'round');
  svg.setAttribute('stroke-linejoin', 'round');
  svg.setAttribute('aria-hidden', 'true');
  const shapes = Object.prototype.hasOwnProperty.call(HudIcons, name) ? HudIcons[name] : [];
  for (const shape of shapes) {
    if (shape.kind === 'path') {
      const p = document.createElementNS(SVG_NS, 'path');
      p.setAttribute('d', shape.d);
      svg.appendChild(p);
    } else {
      const c = document.createElementNS(SVG_NS, 'circle');
      c.setAttribute('cx', String(shape.cx));
      c.setAttribute('cy', String(shape.cy));
      c.setAttribute('r', String(shape.r));
      svg.appendChild(c);
    }
  }
  return svg;
}
