// The real app under WebKitWebDriver for the Discord tests.
import { startAppWithWebDriver } from './webdriver.js';

export const startOverlayApp = (sandbox, options) => startAppWithWebDriver(sandbox, options);

// Runs `body(run)` with a started app and always ends the run; a failure gets the app's output.
export async function withOverlayApp(sandbox, body) {
  const run = await startOverlayApp(sandbox);
  try {
    return await body(run);
  } catch (error) {
    error.message += `\n--- driver and app output\n${run.driver.output.slice(-4000)}`;
    throw error;
  } finally {
    await run.close();
  }
}
