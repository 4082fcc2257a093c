// Build information shown on the More page and written into backups and shared files.
export const VERSION = '0.19.0';
