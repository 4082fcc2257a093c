// The five colour themes and how one becomes the page's colour variables.

export const THEMES = {
  midnightForest: {
    dark: true,
    bg: ['#06100C', '#0B1C15', '#0A1A1E'],
    glows: ['#10B981', '#0F766E', '#0E5F48'],
    glassFill: 'rgba(21,41,31,0.55)',
    glassFillLite: 'rgba(18,34,25,0.94)',
    glassHover: 'rgba(94,230,176,0.12)',
    glassBorder: 'rgba(170,235,205,0.20)',
    glassHighlight: 'rgba(170,235,205,0.16)',
    shadow: 'rgba(0,0,0,0.55)',
    text: '#F7F3EA',
    text2: '#ECE8DA',
    muted: '#DAD9CC',
    accent: '#34D399',
    accentHover: '#5EE6B0',
    accentPressed: '#22B07D',
    onAccent: '#04261A',
    accentSoft: 'rgba(52,211,153,0.15)',
    highlight: '#F5C26B',
    link: '#A8F2D2',
    danger: '#FFC9C4',
    success: '#C8F6D6',
    warning: '#FFE8B8',
    info: '#CCE6FF',
    focus: '#FFE08A',
    scrim: 'rgba(2,8,6,0.70)',
    progress: ['#9AE16A', '#34D399'],
  },
  peachMint: {
    dark: false,
    bg: ['#FDEBDD', '#FBE0CC', '#EAF4EC'],
    glows: ['#BFE3CF', '#F8C6A3', '#FFE3A0'],
    glassFill: 'rgba(255,255,255,0.55)',
    glassFillLite: 'rgba(255,251,247,0.92)',
    glassHover: 'rgba(255,255,255,0.30)',
    glassBorder: 'rgba(255,255,255,0.75)',
    glassHighlight: 'rgba(255,255,255,0.55)',
    shadow: 'rgba(138,90,60,0.18)',
    text: '#2B3A2E',
    text2: '#4E5E51',
    muted: '#57665A',
    accent: '#2C7146',
    accentHover: '#368554',
    accentPressed: '#256A3F',
    onAccent: '#FFFFFF',
    accentSoft: 'rgba(143,211,166,0.30)',
    highlight: '#F2C14E',
    link: '#2F7A4B',
    danger: '#B3402F',
    success: '#2F7A4B',
    warning: '#926411',
    info: '#2F5F9A',
    focus: '#2F7A4B',
    scrim: 'rgba(59,42,32,0.30)',
    progress: ['#77AF8A', '#2F7A4B'],
  },
  dusk: {
    dark: true,
    bg: ['#10163A', '#1B1846', '#0E1F33'],
    glows: ['#6B4BC4', '#23A69B', '#3559A8'],
    glassFill: 'rgba(25,30,74,0.60)',
    glassFillLite: 'rgba(26,31,75,0.92)',
    glassHover: 'rgba(185,168,255,0.12)',
    glassBorder: 'rgba(201,194,255,0.20)',
    glassHighlight: 'rgba(255,255,255,0.12)',
    shadow: 'rgba(20,10,60,0.45)',
    text: '#EEF0FF',
    text2: '#CDD1F0',
    muted: '#BEC3E6',
    accent: '#86DBA6',
    accentHover: '#A2E8BC',
    accentPressed: '#6CC48F',
    onAccent: '#0D1330',
    accentSoft: 'rgba(134,219,166,0.20)',
    highlight: '#F6D77C',
    link: '#9FE6C6',
    danger: '#FF8A80',
    success: '#86DBA6',
    warning: '#FFE0A3',
    info: '#B9D8FF',
    focus: '#5FD3C6',
    scrim: 'rgba(6,9,24,0.60)',
    progress: ['#9F86FF', '#86DBA6'],
  },
  matcha: {
    dark: false,
    bg: ['#F5F0E1', '#EDEEDC', '#F2EAD6'],
    glows: ['#C9D8BC', '#E8DCC0', '#B7CBA9'],
    glassFill: 'rgba(255,253,246,0.55)',
    glassFillLite: 'rgba(251,248,238,0.92)',
    glassHover: 'rgba(255,253,246,0.25)',
    glassBorder: 'rgba(255,253,246,0.65)',
    glassHighlight: 'rgba(255,253,246,0.45)',
    shadow: 'rgba(80,90,58,0.15)',
    text: '#2C3828',
    text2: '#4B5846',
    muted: '#56624F',
    accent: '#4A6B45',
    accentHover: '#587D52',
    accentPressed: '#3C5838',
    onAccent: '#FFFDF6',
    accentSoft: 'rgba(168,195,160,0.28)',
    highlight: '#D9B45A',
    link: '#4A6B45',
    danger: '#A2453A',
    success: '#4A6B45',
    warning: '#8A6418',
    info: '#3F5E86',
    focus: '#4A6B45',
    scrim: 'rgba(48,58,40,0.25)',
    progress: ['#98A98D', '#4A6B45'],
  },
  ink: {
    dark: true,
    bg: ['#000000', '#050806', '#000000'],
    glows: ['#1C5A2E', '#4A3F12', '#134026'],
    glassFill: 'rgba(12,15,13,0.70)',
    glassFillLite: 'rgba(10,12,11,0.94)',
    glassHover: 'rgba(126,220,140,0.08)',
    glassBorder: 'rgba(126,220,140,0.18)',
    glassHighlight: 'rgba(255,255,255,0.08)',
    shadow: 'rgba(126,220,140,0.10)',
    text: '#F3F3EE',
    text2: '#C9CCC2',
    muted: '#ADB1A6',
    accent: '#7EDC8C',
    accentHover: '#9BE8A6',
    accentPressed: '#5FC06E',
    onAccent: '#000000',
    accentSoft: 'rgba(126,220,140,0.16)',
    highlight: '#F2C94C',
    link: '#A8F2D2',
    danger: '#FF7B6E',
    success: '#7EDC8C',
    warning: '#FFE8B8',
    info: '#CCE6FF',
    focus: '#F2C94C',
    scrim: 'rgba(0,0,0,0.70)',
    progress: ['#F2C94C', '#7EDC8C'],
  },
};

export const THEME_ORDER = ['system', 'midnightForest', 'peachMint', 'dusk', 'matcha', 'ink'];

const FALLBACK_THEME = 'midnightForest';

// Colour variable → how it is read from a theme record.
const VARIABLES = [
  ['--bg0', (th) => th.bg[0]],
  ['--bg1', (th) => th.bg[1]],
  ['--bg2', (th) => th.bg[2]],
  ['--glow0', (th) => th.glows[0]],
  ['--glow1', (th) => th.glows[1]],
  ['--glow2', (th) => th.glows[2]],
  ['--glass', (th) => th.glassFill],
  ['--glass-lite', (th) => th.glassFillLite],
  ['--glass-hover', (th) => th.glassHover],
  ['--glass-border', (th) => th.glassBorder],
  ['--glass-hi', (th) => th.glassHighlight],
  ['--shadow', (th) => th.shadow],
  ['--text', (th) => th.text],
  ['--text2', (th) => th.text2],
  ['--muted', (th) => th.muted],
  ['--accent', (th) => th.accent],
  ['--accent-hover', (th) => th.accentHover],
  ['--accent-pressed', (th) => th.accentPressed],
  ['--on-accent', (th) => th.onAccent],
  ['--accent-soft', (th) => th.accentSoft],
  ['--highlight', (th) => th.highlight],
  ['--link', (th) => th.link],
  ['--danger', (th) => th.danger],
  ['--success', (th) => th.success],
  ['--warning', (th) => th.warning],
  ['--info', (th) => th.info],
  ['--focus', (th) => th.focus],
  ['--scrim', (th) => th.scrim],
  ['--progress0', (th) => th.progress[0]],
  ['--progress1', (th) => th.progress[1]],
];

function systemIsDark() {
  return typeof matchMedia === 'function' && matchMedia('(prefers-color-scheme: dark)').matches;
}

// Read at every call, so re-applying after a system change picks up the new setting.
export function resolveTheme(choice) {
  if (choice !== 'system') return choice;
  return systemIsDark() ? 'dusk' : 'peachMint';
}

// The colour variables of a theme, by variable name.
export function themeVariables(id) {
  const theme = THEMES[id] ?? THEMES[FALLBACK_THEME];
  return Object.fromEntries(VARIABLES.map(([name, read]) => [name, read(theme)]));
}

export function applyTheme(id, root = document.documentElement) {
  const known = Object.prototype.hasOwnProperty.call(THEMES, id) ? id : FALLBACK_THEME;
  const theme = THEMES[known];
  for (const [name, value] of Object.entries(themeVariables(known))) root.style.setProperty(name, value);
  root.setAttribute('data-theme', known);
  root.setAttribute('data-dark', theme.dark ? '1' : '0');
  root.style.colorScheme = theme.dark ? 'dark' : 'light';
}
