/*
 * Reports which orientations the engine's view may take. After each rotation it passes the GL
 * view's new width and height to the engine application.
 */
#include "app/RootViewController.h"

#include "engine/Application.h"
#include "engine/CCEAGLView.h"
#include "engine/Director.h"
#include "engine/GLView.h"

using namespace cocos2d;

bool RootViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation interfaceOrientation) {
    return interfaceOrientation == UIInterfaceOrientationLandscapeRight ||
           interfaceOrientation == UIInterfaceOrientationLandscapeLeft;
}

unsigned RootViewController::supportedInterfaceOrientations() { return UIInterfaceOrientationMaskAllButUpsideDown; }

bool RootViewController::shouldAutorotate() { return true; }

void RootViewController::didRotateFromInterfaceOrientation(UIInterfaceOrientation fromInterfaceOrientation) {
    UIViewController::didRotateFromInterfaceOrientation(fromInterfaceOrientation);
    GLView* glview = Director::getInstance()->getOpenGLView();
    // Before the Director has a GL view, or while that GL view has no device view, a rotation
    // tells the engine nothing.
    if (!glview) return;
    CCEAGLView* eaglView = glview->getEAGLView();
    if (!eaglView) return;
    if (Application* application = Application::getInstance())
        application->applicationScreenSizeChanged(eaglView->getWidth(), eaglView->getHeight());
}

bool RootViewController::prefersStatusBarHidden() { return true; }

void RootViewController::didReceiveMemoryWarning() { UIViewController::didReceiveMemoryWarning(); }

void RootViewController::viewDidUnload() { UIViewController::viewDidUnload(); }
